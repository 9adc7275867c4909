#include "ports/MidiDevices.h"

#if JUCE_LINUX
 #include "ports/AlsaOutputPort.h"
#elif JUCE_WINDOWS
 #include "ports/WinmmOutputPort.h"
#endif

namespace
{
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
        return AlsaOutputPort::open (identifier,
                                     app != nullptr ? app->getApplicationName() : juce::String ("FirmwareUpdater"));
#elif JUCE_WINDOWS
        // JUCE lists winmm's devices in winmm's order. Only the listed
        // identifier opens: JUCE would fall back to another device.
        const auto outputs = juce::MidiOutput::getAvailableDevices();
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs.getReference (i).identifier == identifier)
                return WinmmOutputPort::open ((UINT) i);
        return nullptr;
#else
 #error "No MIDI output for this system"
#endif
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback& callback) override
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
