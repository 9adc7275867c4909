#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An open MIDI output. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends at once; returns when the MIDI layer has finished with the message. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** An open and started MIDI input; closing it stops it. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
};

/** The computer's MIDI devices: the one narrow way into JUCE's MidiOutput and
    MidiInput, so that the rest of the program (and its tests) can do without
    them. */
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
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** The operating system's devices, through JUCE. */
    static MidiDevices& system();
};
