#include "ports/linux/AlsaTakenConnections.h"

#include "ports/linux/ConnectionKeeper.h"
#include "ports/linux/RawMidiAccount.h"

#include <cerrno>

namespace
{
// Programs that musicians know by another name than their process's.
juce::String knownAs (const juce::String& program)
{
    if (program == "pipewire")
        return "PipeWire";
    if (program == "wireplumber")
        return "WirePlumber";
    if (program == "jackd" || program == "jackdbus")
        return "JACK";
    if (program == "a2jmidid")
        return "JACK's MIDI bridge (a2jmidid)";
    return {};
}
} // namespace

AlsaTakenConnections::AlsaTakenConnections (AlsaSequencerOutput::Sequencer s, snd_seq_addr_t p)
    : sequencer (std::move (s)),
      port (p)
{
}

AlsaTakenConnections::~AlsaTakenConnections()
{
    // Whatever is still set aside now is let go of for good (the device has
    // left): the keeper must not put it back either.
    if (! taken.empty())
        ConnectionKeeper::settled (port);
}

bool AlsaTakenConnections::namesOf (snd_seq_addr_t sender, juce::String& clientName, juce::String& portName,
                                    juce::String& holder)
{
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca (&client);
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    if (snd_seq_get_any_client_info (sequencer.get(), sender.client, client) < 0
        || snd_seq_get_any_port_info (sequencer.get(), sender.client, sender.port, info) < 0)
        return false;

    clientName = snd_seq_client_info_get_name (client);
    portName = snd_seq_port_info_get_name (info);
    // A kernel client (Midi Through, another device) is known by its port;
    // a program's client by its name and the program behind it.
    if (snd_seq_client_info_get_type (client) == SND_SEQ_KERNEL_CLIENT)
    {
        holder = "\"" + portName + "\"";
        return true;
    }
    const auto program = programOfProcess (snd_seq_client_info_get_pid (client));
    holder = knownAs (program);
    if (holder.isEmpty())
        holder = "\"" + clientName + "\"" + (program.isNotEmpty() ? " (" + program + ")" : juce::String());
    return true;
}

std::vector<AlsaTakenConnections::Connection> AlsaTakenConnections::current()
{
    std::vector<Connection> found;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca (&query);
    snd_seq_query_subscribe_set_root (query, &port);
    snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_WRITE);
    for (snd_seq_query_subscribe_set_index (query, 0); snd_seq_query_port_subscribers (sequencer.get(), query) >= 0;
         snd_seq_query_subscribe_set_index (query, snd_seq_query_subscribe_get_index (query) + 1))
    {
        Connection c {};
        c.sender = *snd_seq_query_subscribe_get_addr (query);
        // The connection's own record, for its flags: alsa-lib's getter of
        // the query's real-time flag (1.2.8, Debian 12) returns the
        // time-stamp flag instead, which would put a tick-time connection
        // back as a real-time one.
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &c.sender);
        snd_seq_port_subscribe_set_dest (subscription, &port);
        if (snd_seq_get_port_subscription (sequencer.get(), subscription) < 0)
            continue; // gone meanwhile
        c.queue = snd_seq_port_subscribe_get_queue (subscription);
        c.exclusive = snd_seq_port_subscribe_get_exclusive (subscription) != 0;
        c.timeUpdate = snd_seq_port_subscribe_get_time_update (subscription) != 0;
        c.timeReal = snd_seq_port_subscribe_get_time_real (subscription) != 0;
        if (! namesOf (c.sender, c.clientName, c.portName, c.holder))
            c.holder = "\"" + juce::String (c.sender.client) + ":" + juce::String (c.sender.port) + "\"";
        found.push_back (c);
    }
    return found;
}

juce::String AlsaTakenConnections::currentHolder()
{
    const auto now = current();
    return now.empty() ? juce::String() : now.front().holder;
}

juce::StringArray AlsaTakenConnections::takeAll()
{
    juce::StringArray refused;
    for (auto& c : current())
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &c.sender);
        snd_seq_port_subscribe_set_dest (subscription, &port);
        // The keeper hears of it first: killed right after the removal, the
        // program leaves it to the keeper to put back.
        ConnectionKeeper::setAside (sequencer.get(), port, c.sender, c.queue, c.exclusive, c.timeUpdate, c.timeReal);
        const int error = snd_seq_unsubscribe_port (sequencer.get(), subscription);
        if (error == 0)
        {
            taken.push_back (c);
            continue;
        }
        ConnectionKeeper::kept (port, c.sender);
        if (error != -ENOENT && error != -ENXIO) // gone by itself meanwhile, or its program has quit
            refused.addIfNotAlreadyThere (c.holder);
    }
    return refused;
}

juce::StringArray AlsaTakenConnections::describe() const
{
    juce::StringArray holders;
    for (auto& c : taken)
        holders.addIfNotAlreadyThere (c.holder);
    return holders;
}

bool AlsaTakenConnections::portStillThere()
{
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca (&info);
    return snd_seq_get_any_port_info (sequencer.get(), port.client, port.port, info) == 0;
}

GivenBack AlsaTakenConnections::letGo()
{
    GivenBack result;
    result.deviceLeft = describe();
    if (! std::exchange (taken, {}).empty())
        ConnectionKeeper::settled (port);
    return result;
}

GivenBack AlsaTakenConnections::putBack()
{
    GivenBack result;
    const auto setAside = std::exchange (taken, {});
    for (auto& c : setAside)
    {
        // The sender's address may have gone to another client or port since.
        juce::String clientName, portName, holder;
        if (! namesOf (c.sender, clientName, portName, holder) || clientName != c.clientName || portName != c.portName)
        {
            result.holderGone.addIfNotAlreadyThere (c.holder);
            continue;
        }

        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &c.sender);
        snd_seq_port_subscribe_set_dest (subscription, &port);
        snd_seq_port_subscribe_set_queue (subscription, c.queue);
        snd_seq_port_subscribe_set_exclusive (subscription, c.exclusive ? 1 : 0);
        snd_seq_port_subscribe_set_time_update (subscription, c.timeUpdate ? 1 : 0);
        snd_seq_port_subscribe_set_time_real (subscription, c.timeReal ? 1 : 0);
        const int error = snd_seq_subscribe_port (sequencer.get(), subscription);
        if (error == 0 || error == -EBUSY) // EBUSY: its holder made it again already
            result.back.addIfNotAlreadyThere (c.holder);
        else if (! portStillThere()) // the device's port has gone after all (the kernel may say EINVAL)
            result.deviceLeft.addIfNotAlreadyThere (c.holder);
        else
            result.holderGone.addIfNotAlreadyThere (c.holder);
    }
    if (! setAside.empty())
        ConnectionKeeper::settled (port);
    return result;
}
