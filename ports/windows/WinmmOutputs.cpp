#include "ports/SystemOutput.h"
#include "ports/windows/WindowsMidiServices.h"
#include "ports/windows/WinmmOutputPort.h"

OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device)
{
    // JUCE lists winmm's devices in winmm's order. Only the listed
    // identifier, under the listed name, opens: JUCE would fall back to
    // another device.
    const auto outputs = juce::MidiOutput::getAvailableDevices();
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs.getReference (i).identifier == device.identifier)
            return outputs.getReference (i).name == device.name ? WinmmOutputPort::open ((UINT) i)
                                                                : OpenedOutput::because (OpenFailure::gone);
    return OpenedOutput::because (OpenFailure::gone);
}

int longestSystemSendMs (int numBytes)
{
    return (int) WinmmOutputPort::longestSendMs (numBytes);
}

juce::String systemFailureAdvice()
{
    // Read when a failure is shown, so that a change of mode counts without a restart.
    return windowsMidiServicesInUse() ? juce::String (windowsMidiServicesAdvice) : juce::String();
}
