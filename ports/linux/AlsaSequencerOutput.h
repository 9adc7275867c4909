#pragma once

#include "ports/MidiDevices.h"

#include <alsa/asoundlib.h>

#include <memory>

/** A MIDI output on the ALSA sequencer, for the ports that are not a
    hardware device's (virtual MIDI devices, other programs), that says when
    a message did not reach its port.

    JUCE's own ALSA output sends to its port's subscribers and ignores every
    error, so a receiver that goes away mid-update (a receiving program
    closed) silently takes nothing. This output connects a port of its own
    to the device, as JUCE's does, and sends each event to that connection
    only: an event can never reach another port that took the address of one
    that went away. Before and after each send it makes sure that the
    connection still stands; the sequencer removes it with either port, so a
    receiver that has gone, or went while the event was on its way, makes
    the send fail. Its port offers no subscriptions, so no other program can
    take the connection away or listen in. */
class AlsaSequencerOutput final : public MidiOutputPort
{
public:
    struct CloseSequencer
    {
        void operator() (snd_seq_t* s) const { snd_seq_close (s); }
    }; // takes the port and its connection along
    using Sequencer = std::unique_ptr<snd_seq_t, CloseSequencer>;

    /** How a send ends whose event was handed to the sequencer while the
        connection stood, when the connection is gone right after: failed
        (a program's port, which may have gone before the event reached
        it), or deviceLeft (a hardware device's port beside a sound server:
        the event had been handed over, and a device that leaves then is
        one that restarts once it has it, as a pedal does). */
    enum class GoneAfterHandOver
    {
        failed,
        deviceLeft
    };

    /** The port at destination, on a sequencer opened for output whose
        client is already named. */
    static OpenedOutput open (Sequencer sequencer, snd_seq_addr_t destination,
                              GoneAfterHandOver goneAfterHandOver = GoneAfterHandOver::failed);

    SendResult sendMessageNow (const juce::MidiMessage& message) override;

private:
    struct FreeEncoder
    {
        void operator() (snd_midi_event_t* e) const { snd_midi_event_free (e); }
    };
    using Encoder = std::unique_ptr<snd_midi_event_t, FreeEncoder>;

    AlsaSequencerOutput (Sequencer sequencer, int port, snd_seq_addr_t destination, Encoder encoder,
                         GoneAfterHandOver goneAfterHandOver);

    /** True while this output's port is connected to the destination. */
    bool connected() const;

    const Sequencer sequencer;
    const int port;
    const snd_seq_addr_t destination;
    const Encoder encoder; // for messages other than SysEx
    const GoneAfterHandOver goneAfterHandOver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaSequencerOutput)
};
