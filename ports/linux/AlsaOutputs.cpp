// Which output a port of the device list gets on Linux. JUCE lists the
// sequencer's writable ports as "client-port"; a port that stands for a
// hardware device's raw MIDI output (the kernel's bridge, snd-seq-midi, makes
// one for every such output) is written through that raw MIDI device, any
// other port (a virtual MIDI device, Midi Through, another program) through
// the sequencer.

#include "ports/SystemOutput.h"
#include "ports/linux/AlsaRawMidiOutput.h"
#include "ports/linux/AlsaSequencerOutput.h"

#include <optional>

namespace
{
// "client-port", both decimal; false for anything else.
bool parseAddress (const juce::String& identifier, snd_seq_addr_t& address)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    auto isNumber = [] (const juce::String& s)
    { return s.isNotEmpty() && s.length() <= 3 && s.containsOnly ("0123456789"); };
    if (! isNumber (client) || ! isNumber (port) || client.getIntValue() > 255 || port.getIntValue() > 255)
        return false;

    address.client = (unsigned char) client.getIntValue();
    address.port = (unsigned char) port.getIntValue();
    return true;
}

struct RawMidiAddress
{
    int card, device, subdevice;
};

/** The raw MIDI output behind a port of the kernel's bridge. The bridge
    gives each card one client, numbers a device's subdevices as ports from
    device x 32, and names each port after its subdevice: its subdevice
    name, or else the device's name, followed by "-n" when the device has
    several. Anything else (no card, a software port, a name that does not
    fit) is not the bridge's. */
std::optional<RawMidiAddress> rawMidiBehind (const snd_seq_client_info_t* client, const snd_seq_port_info_t* port)
{
    const int card = snd_seq_client_info_get_card (client);
    if (snd_seq_client_info_get_type (client) != SND_SEQ_KERNEL_CLIENT || card < 0
        || (snd_seq_port_info_get_type (port) & SND_SEQ_PORT_TYPE_HARDWARE) == 0)
        return std::nullopt;

    const RawMidiAddress address { card, snd_seq_port_info_get_port (port) / 32,
                                   snd_seq_port_info_get_port (port) % 32 };

    char name[32];
    std::snprintf (name, sizeof (name), "hw:%d", card);
    snd_ctl_t* control = nullptr;
    if (snd_ctl_open (&control, name, 0) < 0)
        return std::nullopt;
    snd_rawmidi_info_t* info = nullptr;
    snd_rawmidi_info_alloca (&info);
    snd_rawmidi_info_set_device (info, (unsigned int) address.device);
    snd_rawmidi_info_set_subdevice (info, (unsigned int) address.subdevice);
    snd_rawmidi_info_set_stream (info, SND_RAWMIDI_STREAM_OUTPUT);
    const bool found = snd_ctl_rawmidi_info (control, info) == 0;
    snd_ctl_close (control);
    if (! found)
        return std::nullopt;

    const juce::String portName (snd_seq_port_info_get_name (port));
    const juce::String subdeviceName (snd_rawmidi_info_get_subdevice_name (info));
    const juce::String deviceName (snd_rawmidi_info_get_name (info));
    const bool named = subdeviceName.isNotEmpty()
                           ? portName == subdeviceName
                           : portName == deviceName || portName == deviceName + "-" + juce::String (address.subdevice);
    return named ? std::optional<RawMidiAddress> (address) : std::nullopt;
}
} // namespace

OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device)
{
    snd_seq_addr_t destination {};
    if (! parseAddress (device.identifier, destination))
        return OpenedOutput::because (OpenFailure::gone);

    // Blocking: a sequencer send returns once the event has been delivered.
    snd_seq_t* opened = nullptr;
    if (snd_seq_open (&opened, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return OpenedOutput::because (OpenFailure::failed);
    AlsaSequencerOutput::Sequencer sequencer (opened);
    // Named as JUCE names its sequencer client.
    auto* app = juce::JUCEApplicationBase::getInstance();
    snd_seq_set_client_name (
        sequencer.get(), (app != nullptr ? app->getApplicationName() : juce::String ("FirmwareUpdater")).toRawUTF8());

    // The port must still be the one the list named: writable by others, and
    // of the same name (a device plugged in since may have its address).
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca (&port);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca (&client);
    constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    if (snd_seq_get_any_port_info (sequencer.get(), destination.client, destination.port, port) < 0
        || snd_seq_get_any_client_info (sequencer.get(), destination.client, client) < 0
        || (snd_seq_port_info_get_capability (port) & writable) != writable
        || juce::String (snd_seq_port_info_get_name (port)) != device.name)
        return OpenedOutput::because (OpenFailure::gone);

    if (const auto raw = rawMidiBehind (client, port))
        return AlsaRawMidiOutput::open (raw->card, raw->device, raw->subdevice);

    return AlsaSequencerOutput::open (std::move (sequencer), destination);
}

int longestSystemSendMs (int numBytes)
{
    // A raw MIDI device gives up after its stall bound without progress; a
    // device that takes the message at all takes it at least as fast as a
    // MIDI cable (10 bits a byte at 31,250 baud).
    return (int) std::chrono::milliseconds (AlsaRawMidiOutput::stallBound).count() + numBytes * 10 * 1000 / 31250
           + 1000;
}

juce::String systemFailureAdvice()
{
    return {};
}
