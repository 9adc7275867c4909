#include "ports/MidiDevices.h"

#if JUCE_LINUX
 #include "ports/AlsaOutputPort.h"
#endif

namespace
{
#if ! JUCE_LINUX
// JUCE's output reports nothing: every message counts as handed over.
class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> output) : device (std::move (output)) {}

    bool sendMessageNow (const juce::MidiMessage& message) override
    {
        device->sendMessageNow (message);
        return true;
    }

private:
    std::unique_ptr<juce::MidiOutput> device;
};
#endif

class JuceInputPort final : public MidiInputPort
{
public:
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> input) : device (std::move (input)) { device->start(); }
    ~JuceInputPort() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};

class JuceMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return juce::MidiOutput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
       #if JUCE_LINUX
        // Named as JUCE names its sequencer client.
        auto* app = juce::JUCEApplicationBase::getInstance();
        return AlsaOutputPort::open (identifier, app != nullptr ? app->getApplicationName() : juce::String ("FirmwareUpdater"));
       #else
        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<JuceOutputPort> (std::move (output));
        return nullptr;
       #endif
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        if (auto input = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<JuceInputPort> (std::move (input));
        return nullptr;
    }
};
} // namespace

MidiDevices& MidiDevices::system()
{
    static JuceMidiDevices devices;
    return devices;
}
