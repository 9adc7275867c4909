/*
 * Sends each MIDI message as one sequencer event through a port connected to a single destination.
 * Opening looks up the destination, creates the port, connects it and only then builds the
 * encoder, so an output exists only once its connection has been made. A send turns the bytes into
 * an event, addresses it to the port's subscribers and checks the connection on both sides of the
 * handover.
 */
#include "ports/linux/AlsaSequencerOutput.h"

OpenedOutput AlsaSequencerOutput::open (Sequencer sequencer, snd_seq_addr_t destination,
                                        GoneAfterHandOver goneAfterHandOver)
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    if (snd_seq_get_any_port_info (sequencer.get(), destination.client, destination.port, info) < 0)
        return OpenedOutput::because (OpenFailure::gone);

    const int port =
        snd_seq_create_simple_port (sequencer.get(), snd_seq_port_info_get_name (info), SND_SEQ_PORT_CAP_READ,
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return OpenedOutput::because (OpenFailure::failed);
    // Every early return from here on destroys the sequencer handle, which closes the client, so
    // the new port needs no clean-up of its own.
    if (const int error = snd_seq_connect_to (sequencer.get(), port, destination.client, destination.port); error < 0)
        return OpenedOutput::because (error == -EBUSY ? OpenFailure::busy : OpenFailure::gone);

    snd_midi_event_t* newEncoder = nullptr;
    // 16 bytes are enough because SysEx, the only long kind of message, bypasses the encoder.
    if (snd_midi_event_new (16, &newEncoder) < 0)
        return OpenedOutput::because (OpenFailure::failed);

    return { std::unique_ptr<MidiOutputPort> (
                 new AlsaSequencerOutput (std::move (sequencer), port, destination, Encoder (newEncoder),
                                          goneAfterHandOver)),
             OpenFailure::none,
             {} };
}

AlsaSequencerOutput::AlsaSequencerOutput (Sequencer sequencer_, int port_, snd_seq_addr_t destination_,
                                          Encoder encoder_, GoneAfterHandOver goneAfterHandOver_)
    : sequencer (std::move (sequencer_)),
      port (port_),
      destination (destination_),
      encoder (std::move (encoder_)),
      goneAfterHandOver (goneAfterHandOver_)
{
}

bool AlsaSequencerOutput::connected() const
{
    // Looks up this exact pair of sender and destination, so a connection between other ports does
    // not count.
    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);
    const snd_seq_addr_t sender { (unsigned char) snd_seq_client_id (sequencer.get()), (unsigned char) port };
    snd_seq_port_subscribe_set_sender (subscription, &sender);
    snd_seq_port_subscribe_set_dest (subscription, &destination);
    return snd_seq_get_port_subscription (sequencer.get(), subscription) == 0;
}

SendResult AlsaSequencerOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size <= 0)
        return SendResult::failed;

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);

    if (data[0] == 0xF0 || data[0] == 0xF7)
    {
        // One event for the whole message (or for what is left of one, after
        // its first part went as an event of its own), straight from its bytes.
        snd_seq_ev_set_sysex (&event, (unsigned int) size, const_cast<juce::uint8*> (data));
    }
    else
    {
        // The reset drops what an earlier incomplete message left behind. The encoder stops at the
        // first finished event: 90 3C 40 F8 uses 3 of 4 bytes and fails on the count, while 90 3C
        // uses both but yields no event.
        snd_midi_event_reset_encode (encoder.get());
        if (snd_midi_event_encode (encoder.get(), data, size, &event) != size || event.type == SND_SEQ_EVENT_NONE)
            return SendResult::failed;
    }

    // Direct means no queue: the event goes out at once, while the SysEx bytes it points to are
    // still alive.
    snd_seq_ev_set_source (&event, port);
    snd_seq_ev_set_subs (&event);
    snd_seq_ev_set_direct (&event);

    // Blocking: the event has reached the destination's port when the call
    // returns. With no connection it would reach no one and still succeed.
    if (! connected() || snd_seq_event_output_direct (sequencer.get(), &event) < 0)
        return SendResult::failed;
    // Only this check can give deviceLeft; a connection missing beforehand is a plain failure in
    // either mode.
    if (! connected())
        return goneAfterHandOver == GoneAfterHandOver::deviceLeft ? SendResult::deviceLeft : SendResult::failed;
    return SendResult::delivered;
}
