#pragma once

#include "ports/MidiDevices.h"

#include <alsa/asoundlib.h>

/** A MIDI output on the ALSA sequencer that says when a message did not
    reach the device.

    JUCE's own ALSA output sends to its port's subscribers and ignores every
    error, so a device that goes away mid-update (a pedal unplugged, a
    receiving program closed) silently takes nothing. This output keeps
    JUCE's device identifiers ("client-port", as JUCE lists them) and its
    connection to the device (a kernel MIDI device opens its hardware only
    for a connected sender), but addresses each event to the device itself:
    the sequencer then refuses an event whose destination is gone, and the
    send reports it. Its port offers no subscriptions, so no other program
    can take the connection away. */
class AlsaOutputPort final : public MidiOutputPort
{
public:
    /** The port at "client-port", or null when it is gone, takes no input,
        or the sequencer cannot be reached. clientName names this program's
        sequencer client. */
    static std::unique_ptr<MidiOutputPort> open (const juce::String& identifier, const juce::String& clientName);

    ~AlsaOutputPort() override;

    bool sendMessageNow (const juce::MidiMessage& message) override;

private:
    AlsaOutputPort (snd_seq_t* sequencer, int port, snd_seq_addr_t destination, snd_midi_event_t* encoder);

    snd_seq_t* const sequencer;
    const int port;
    const snd_seq_addr_t destination;
    snd_midi_event_t* const encoder;  // for messages other than SysEx

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaOutputPort)
};
