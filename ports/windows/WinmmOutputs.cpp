#include "ports/SystemOutput.h"
#include "ports/windows/WindowsMidiServices.h"
#include "ports/windows/WinmmOutputPort.h"

juce::Array<juce::MidiDeviceInfo> listSystemOutputs()
{
    juce::Array<juce::MidiDeviceInfo> outputs;
    for (auto& output : WinmmOutputPort::listOutputs())
        outputs.add (output.info);
    return outputs;
}

OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device)
{
    return WinmmOutputPort::open (device);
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

juce::String systemAccessProblem()
{
    return {}; // winmm has no rights of its own on MIDI devices
}
