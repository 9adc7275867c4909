#pragma once

#include "ports/MidiDevices.h"

#include <alsa/asoundlib.h>

#include <memory>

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

    bool sendMessageNow (const juce::MidiMessage& message) override;

private:
    struct CloseSequencer
    {
        void operator() (snd_seq_t* s) const { snd_seq_close (s); }
    }; // takes the port and its connection along
    struct FreeEncoder
    {
        void operator() (snd_midi_event_t* e) const { snd_midi_event_free (e); }
    };
    using Sequencer = std::unique_ptr<snd_seq_t, CloseSequencer>;
    using Encoder = std::unique_ptr<snd_midi_event_t, FreeEncoder>;

    AlsaOutputPort (Sequencer sequencer, int port, snd_seq_addr_t destination, Encoder encoder);

    const Sequencer sequencer;
    const int port;
    const snd_seq_addr_t destination;
    const Encoder encoder; // for messages other than SysEx

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaOutputPort)
};
