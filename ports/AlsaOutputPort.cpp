/*
 * Opens a sequencer client for one destination port and sends MIDI messages straight to it.
 * Opening runs in steps, each needing the one before: parse the address, open the sequencer, check
 * the destination, create and connect a port of its own, then make the encoder. The open port
 * keeps these handles for its whole life, and each send builds one event from them.
 */
#include "ports/AlsaOutputPort.h"

namespace
{
// "client-port", both decimal; false for anything else.
bool parseAddress (const juce::String& identifier, snd_seq_addr_t& address)
{
    // "128-0" gives client 128 and port 0. Without a dash the port part is empty, and in "20-0-1"
    // it is "0-1"; both are refused.
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    auto isNumber = [] (const juce::String& s)
    { return s.isNotEmpty() && s.length() <= 3 && s.containsOnly ("0123456789"); };
    // Three digits at most keep getIntValue from overflowing, and the limit of 255 keeps the casts
    // below from wrapping: 300 would otherwise become client 44.
    if (! isNumber (client) || ! isNumber (port) || client.getIntValue() > 255 || port.getIntValue() > 255)
        return false;

    address.client = (unsigned char) client.getIntValue();
    address.port = (unsigned char) port.getIntValue();
    return true;
}
} // namespace

std::unique_ptr<MidiOutputPort> AlsaOutputPort::open (const juce::String& identifier, const juce::String& clientName)
{
    snd_seq_addr_t destination {};
    if (! parseAddress (identifier, destination))
        return nullptr;

    // Blocking: a send returns once the sequencer has delivered the event.
    snd_seq_t* opened = nullptr;
    if (snd_seq_open (&opened, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return nullptr;
    // Owned from here on, so that each early return below closes the sequencer again.
    Sequencer sequencer (opened);
    snd_seq_set_client_name (sequencer.get(), clientName.toRawUTF8());

    // The same ports that the device list offers: writable, open to senders.
    snd_seq_port_info_t* info = nullptr;
    // Stack memory, which lasts until this function returns and must not be freed.
    snd_seq_port_info_alloca (&info);
    if (snd_seq_get_any_port_info (sequencer.get(), destination.client, destination.port, info) < 0)
        return nullptr;
    constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    // Both bits must be set; a port with only one of them is refused.
    if ((snd_seq_port_info_get_capability (info) & writable) != writable)
        return nullptr;

    const int port =
        snd_seq_create_simple_port (sequencer.get(), snd_seq_port_info_get_name (info), SND_SEQ_PORT_CAP_READ,
                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_connect_to (sequencer.get(), port, destination.client, destination.port) < 0)
        return nullptr;

    snd_midi_event_t* newEncoder = nullptr;
    if (snd_midi_event_new (16, &newEncoder) < 0)
        return nullptr;

    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<MidiOutputPort> (
        new AlsaOutputPort (std::move (sequencer), port, destination, Encoder (newEncoder)));
}

AlsaOutputPort::AlsaOutputPort (Sequencer sequencer_, int port_, snd_seq_addr_t destination_, Encoder encoder_)
    : sequencer (std::move (sequencer_)),
      port (port_),
      destination (destination_),
      encoder (std::move (encoder_))
{
}

bool AlsaOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size <= 0)
        return false;

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);

    // SysEx goes round the encoder, whose buffer of 16 bytes is meant for short messages. The
    // event points into the message's own bytes, so the message must stay alive until the output
    // call below.
    if (data[0] == 0xF0)
    {
        // One event for the whole message, straight from its bytes.
        snd_seq_ev_set_sysex (&event, (unsigned int) size, const_cast<juce::uint8*> (data));
    }
    else
    {
        // Drops any state left from an earlier message, so that each one is encoded by itself.
        snd_midi_event_reset_encode (encoder.get());
        // The encoder must use up all the bytes and complete an event: a message cut short yields
        // none, and bytes left over make the count differ from size.
        if (snd_midi_event_encode (encoder.get(), data, size, &event) != size || event.type == SND_SEQ_EVENT_NONE)
            return false;
    }

    snd_seq_ev_set_source (&event, port);
    snd_seq_ev_set_dest (&event, destination.client, destination.port);
    snd_seq_ev_set_direct (&event);
    return snd_seq_event_output_direct (sequencer.get(), &event) >= 0;
}
