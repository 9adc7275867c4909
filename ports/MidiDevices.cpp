#include "ports/MidiDevices.h"

#include "ports/SystemOutput.h"

namespace
{
class JuceInputPort final : public MidiInputPort
{
public:
    // Needs a non-null input, which openInput checks first. Messages may arrive as soon as this
    // starts, so the callback must be ready by then and outlive the port.
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> input) : device (std::move (input)) { device->start(); }
    ~JuceInputPort() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};

class SystemMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return listSystemOutputs(); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }

    OpenedOutput openOutput (const juce::MidiDeviceInfo& device) override { return openSystemOutput (device); }

    std::unique_ptr<MidiDeviceWatch> watchOutputs (std::function<void()> changed) override
    {
        return watchSystemOutputs (std::move (changed));
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback& callback) override
    {
        if (auto input = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<JuceInputPort> (std::move (input));
        return nullptr;
    }

    int longestSendMs (int numBytes) override { return longestSystemSendMs (numBytes); }

    juce::String failureAdvice() override { return systemFailureAdvice(); }

    juce::String accessProblem() override { return systemAccessProblem(); }
};
} // namespace

juce::String MidiDevices::refusedAccess (const juce::String& file)
{
    return "This account may not use the computer's MIDI devices (the system refused it access to " + file
           + "). On most systems, add the account to the group \"audio\", then log out and in again; in a "
             "sandboxed package, give the package access to the devices.";
}

MidiDevices& MidiDevices::system()
{
    // Created on the first call and kept until the program exits, so the reference may be stored.
    static SystemMidiDevices devices;
    return devices;
}
