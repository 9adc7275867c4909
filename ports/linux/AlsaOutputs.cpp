// Which output a port of the device list gets on Linux. JUCE lists the
// sequencer's writable ports as "client-port"; a port that stands for a
// hardware device's raw MIDI output (the kernel's bridge, snd-seq-midi, makes
// one for every such output) is written through that raw MIDI device, any
// other port (a virtual MIDI device, Midi Through, another program) through
// the sequencer.

#include "ports/SystemOutput.h"
#include "ports/linux/AlsaBridgedOutput.h"
#include "ports/linux/AlsaRawMidiOutput.h"
#include "ports/linux/AlsaSequencerOutput.h"
#include "ports/linux/AlsaTakenConnections.h"
#include "ports/linux/RawMidiAccount.h"

#include <cerrno>
#include <optional>
#include <thread>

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

/** A sequencer client of this program's own, named as JUCE names its
    client; null when there is no sequencer. Blocking: a send returns once
    the event has been delivered. */
AlsaSequencerOutput::Sequencer openSequencer()
{
    snd_seq_t* opened = nullptr;
    if (snd_seq_open (&opened, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return nullptr;
    AlsaSequencerOutput::Sequencer sequencer (opened);
    auto* app = juce::JUCEApplicationBase::getInstance();
    snd_seq_set_client_name (
        sequencer.get(), (app != nullptr ? app->getApplicationName() : juce::String ("FirmwareUpdater")).toRawUTF8());
    return sequencer;
}

/** A port that stands for a card's hardware: the kernel's bridge makes one
    for every raw MIDI device of a card. Written through the sequencer, such
    a port loses what the device does not take fast enough. */
bool isHardwarePort (const snd_seq_client_info_t* client, const snd_seq_port_info_t* port)
{
    return snd_seq_client_info_get_type (client) == SND_SEQ_KERNEL_CLIENT && snd_seq_client_info_get_card (client) >= 0
           && (snd_seq_port_info_get_type (port) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
}

/** The raw MIDI output behind a hardware port of the kernel's bridge. The
    bridge gives each card one client and numbers a device's output
    subdevices as ports from device x 32, on every kernel; the number
    decides. Its names vary (the subdevice's name, the device's, either
    with "-n", or "MIDI c-d" and "MIDI c-d-n" for a device without one), so
    a port is never refused for its name: that it still has the name that
    the list showed is checked before. */
std::optional<RawMidiAddress> rawMidiBehind (const snd_seq_client_info_t* client, const snd_seq_port_info_t* port)
{
    const int card = snd_seq_client_info_get_card (client);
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
    return found ? std::optional<RawMidiAddress> (address) : std::nullopt;
}

/** How often the connections into a device's port are taken away before the
    device is opened. A holder that connects again at once (a patchbay that
    restores what it sees removed) can win the moment between the removal
    and the open, which lasts microseconds; losing it five times in a row,
    10 ms apart, means a holder that keeps fighting for the device, and the
    user is better told who it is. */
constexpr int takeAttempts = 5;

/** The raw MIDI output behind a hardware port, opened alone. When the
    kernel's bridge holds it for programs connected to the port, their
    connections are set aside until the output lets go of the device. */
OpenedOutput openHardwareOutput (AlsaSequencerOutput::Sequencer sequencer, snd_seq_addr_t portAddress,
                                 const RawMidiAddress& raw, const juce::String& name)
{
    auto opened = AlsaRawMidiOutput::open (raw.card, raw.device, raw.subdevice);
    if (opened.failure != OpenFailure::busy)
        return opened;

    auto taken = std::make_unique<AlsaTakenConnections> (std::move (sequencer), portAddress);
    for (int attempt = 0; attempt < takeAttempts; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        if (const auto refused = taken->takeAll(); ! refused.isEmpty())
        {
            // A connection that its holder alone may remove: the update goes
            // out beside it, and the rest stay aside until the output lets go.
            auto bridgeSequencer = openSequencer();
            auto bridged = bridgeSequencer != nullptr
                               ? AlsaSequencerOutput::open (std::move (bridgeSequencer), portAddress,
                                                            AlsaSequencerOutput::GoneAfterHandOver::deviceLeft)
                               : OpenedOutput::because (OpenFailure::failed);
            if (bridged.output != nullptr)
                bridged = AlsaBridgedOutput::open (
                    std::move (bridged.output), AlsaBridgedOutput::systemAccount (raw.card, raw.device, raw.subdevice),
                    refused, std::move (taken));
            if (bridged.output != nullptr)
                return bridged;
            if (taken != nullptr)
                taken->putBack();
            return OpenedOutput::because (OpenFailure::busy,
                                          "\"" + name + "\" is in use by " + refused.joinIntoString (" and ")
                                              + ", whose connection to it cannot be removed. Quit the programs that "
                                                "use MIDI through it, wait a few seconds, then pick the device again.");
        }

        opened = AlsaRawMidiOutput::open (raw.card, raw.device, raw.subdevice, taken);
        if (opened.failure != OpenFailure::busy)
        {
            if (taken != nullptr) // not opened after all
                taken->putBack();
            return opened;
        }

        // Busy with nothing connected: a program has the device itself.
        const auto holder = taken->currentHolder();
        if (holder.isEmpty())
        {
            taken->putBack();
            juce::String program;
            const auto owner = rawMidiOutputHolder (raw.card, raw.device, raw.subdevice, program);
            if (owner.isEmpty())
                return opened;
            return OpenedOutput::because (OpenFailure::busy, "\"" + name + "\" is in use by " + owner + ". Quit "
                                                                 + program + ", then pick the device again.");
        }
    }

    const auto holder = taken->currentHolder();
    taken->putBack();
    return OpenedOutput::because (OpenFailure::busy,
                                  "\"" + name + "\" is in use by " + holder
                                      + ", which connects to it again as soon as it is let go. Quit that program, "
                                        "then pick the device again.");
}
} // namespace

juce::Array<juce::MidiDeviceInfo> listSystemOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

OpenedOutput openSystemOutput (const juce::MidiDeviceInfo& device)
{
    snd_seq_addr_t destination {};
    if (! parseAddress (device.identifier, destination))
        return OpenedOutput::because (OpenFailure::gone);

    auto sequencer = openSequencer();
    if (sequencer == nullptr)
        return OpenedOutput::because (OpenFailure::failed);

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

    if (isHardwarePort (client, port))
    {
        if (const auto raw = rawMidiBehind (client, port))
            return openHardwareOutput (std::move (sequencer), destination, *raw, device.name);
        // Never through the sequencer, which would lose data on the way.
        return OpenedOutput::because (OpenFailure::failed,
                                      "\"" + device.name
                                          + "\" is a device whose MIDI output this program cannot find. Unplug it "
                                            "and plug it in again, then pick it again.");
    }

    return AlsaSequencerOutput::open (std::move (sequencer), destination);
}

int longestSystemSendMs (int numBytes)
{
    // Both roads to a hardware device give up on a message at its bound;
    // a second more for the looks after it.
    return (int) messageBound (numBytes).count() + 1000;
}

juce::String systemFailureAdvice()
{
    return {};
}

juce::String systemAccessProblem()
{
    // The sequencer, as the list is read from it: its device is /dev/snd/seq.
    snd_seq_t* sequencer = nullptr;
    const int error = snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK);
    if (error >= 0)
    {
        snd_seq_close (sequencer);
        return {};
    }
    return error == -EACCES || error == -EPERM ? MidiDevices::refusedAccess ("/dev/snd/seq") : juce::String();
}
