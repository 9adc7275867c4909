#include "ports/SystemOutput.h"
#include "ports/windows/WindowsMidiServices.h"
#include "ports/windows/WinmmOutputPort.h"

namespace
{
// Where the list has that device, under that name; -1 when it has not.
int indexOf (const juce::Array<juce::MidiDeviceInfo>& outputs, const juce::MidiDeviceInfo& device)
{
    for (int i = 0; i < outputs.size(); ++i)
        if (outputs.getReference (i).identifier == device.identifier)
            return outputs.getReference (i).name == device.name ? i : -1;
    return -1;
}
} // namespace

OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device)
{
    // JUCE lists winmm's devices in winmm's order, and winmm opens by that
    // place. Only the listed identifier, under the listed name, opens: JUCE
    // would fall back to another device.
    const int index = indexOf (juce::MidiOutput::getAvailableDevices(), device);
    if (index < 0)
        return OpenedOutput::because (OpenFailure::gone);
    auto opened = WinmmOutputPort::open ((UINT) index);

    // Windows renumbers the devices after one that goes: if that happened
    // between the look and the open, the open may have taken another device.
    // It is closed unused (the port's going closes it).
    if (opened.output != nullptr && indexOf (juce::MidiOutput::getAvailableDevices(), device) != index)
        return OpenedOutput::because (OpenFailure::gone);
    return opened;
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
