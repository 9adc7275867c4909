#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An open MIDI output. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends at once and returns when the MIDI layer has finished with the
        message: true when it was handed to the device, false when it was not
        (the device has gone, or the MIDI layer reported an error). */
    virtual bool sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** An open and started MIDI input; closing it stops it. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
};

/** The computer's MIDI devices: the one narrow way into the operating
    system's MIDI, so that the rest of the program (and its tests) can do
    without it. */
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    /** The device with that identifier, or null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Opens and starts the input, which then calls back on JUCE's MIDI thread;
        null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback& callback) = 0;

    /** The operating system's devices, listed through JUCE. Outputs are the
        program's own, which report failed sends: AlsaOutputPort on Linux,
        WinmmOutputPort on Windows. */
    static MidiDevices& system();
};
