#include "ports/linux/AlsaTakenConnections.h"

#include "ports/linux/RawMidiAccount.h"

#include <cerrno>

AlsaTakenConnections::AlsaTakenConnections (AlsaSequencerOutput::Sequencer s, snd_seq_addr_t p)
    : sequencer (std::move (s)),
      port (p)
{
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
    holder = "\"" + clientName + "\"";
    if (const auto program = programOfProcess (snd_seq_client_info_get_pid (client)); program.isNotEmpty())
        holder << " (" << program << ")";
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
        c.queue = snd_seq_query_subscribe_get_queue (query);
        c.exclusive = snd_seq_query_subscribe_get_exclusive (query) != 0;
        c.timeUpdate = snd_seq_query_subscribe_get_time_update (query) != 0;
        c.timeReal = snd_seq_query_subscribe_get_time_real (query) != 0;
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

juce::StringArray AlsaTakenConnections::currentHolders()
{
    juce::StringArray holders;
    for (auto& c : current())
        holders.addIfNotAlreadyThere (c.holder);
    return holders;
}

juce::String AlsaTakenConnections::takeAll()
{
    juce::String refused;
    for (auto& c : current())
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &c.sender);
        snd_seq_port_subscribe_set_dest (subscription, &port);
        const int error = snd_seq_unsubscribe_port (sequencer.get(), subscription);
        if (error == 0)
            taken.push_back (c);
        else if (error != -ENOENT && error != -ENXIO) // gone by itself meanwhile, or its program has quit
            refused = c.holder;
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

juce::StringArray AlsaTakenConnections::putBack()
{
    juce::StringArray back;
    for (auto& c : std::exchange (taken, {}))
    {
        // The sender's address may have gone to another client or port since.
        juce::String clientName, portName, holder;
        if (! namesOf (c.sender, clientName, portName, holder) || clientName != c.clientName || portName != c.portName)
            continue;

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
            back.addIfNotAlreadyThere (c.holder);
    }
    return back;
}
