// Watching the list of outputs on Linux. The sequencer announces every
// client and port that starts, changes or ends on its System:Announce port
// (client 0, port 1); a port of this program's own, connected to it, hears
// them on the message thread through JUCE's event loop.

#include "ports/SystemOutput.h"

#include <alsa/asoundlib.h>

#include <set>
#include <utility>

namespace
{
class AlsaDeviceWatch final : public MidiDeviceWatch,
                              private juce::Timer
{
public:
    static std::unique_ptr<MidiDeviceWatch> open (std::function<void()> changed)
    {
        snd_seq_t* sequencer = nullptr;
        if (snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
            return nullptr;
        std::unique_ptr<AlsaDeviceWatch> watch (new AlsaDeviceWatch (sequencer, std::move (changed)));
        return watch->start() ? std::move (watch) : nullptr;
    }

    ~AlsaDeviceWatch() override
    {
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        snd_seq_close (sequencer);
    }

private:
    using Address = std::pair<int, int>;

    AlsaDeviceWatch (snd_seq_t* s, std::function<void()> c) : sequencer (s), changed (std::move (c)) {}

    bool start()
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        snd_seq_set_client_name (
            sequencer, (app != nullptr ? app->getApplicationName() : juce::String ("FirmwareUpdater")).toRawUTF8());

        // Writable by the sequencer only: the port is no output for others
        // to list.
        const int port = snd_seq_create_simple_port (sequencer, "device watch", SND_SEQ_PORT_CAP_WRITE,
                                                     SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 || snd_seq_connect_from (sequencer, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
            return false;

        // The outputs there are now, so that only their changes count: the
        // sequencer clients that programs (this one too) open and close
        // without an output port are no news.
        snd_seq_client_info_t* client = nullptr;
        snd_seq_client_info_alloca (&client);
        snd_seq_client_info_set_client (client, -1);
        while (snd_seq_query_next_client (sequencer, client) >= 0)
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            snd_seq_port_info_set_client (info, snd_seq_client_info_get_client (client));
            snd_seq_port_info_set_port (info, -1);
            while (snd_seq_query_next_port (sequencer, info) >= 0)
                if (isOutput (info))
                    outputs.insert ({ snd_seq_port_info_get_client (info), snd_seq_port_info_get_port (info) });
        }

        pollfd descriptor {};
        if (snd_seq_poll_descriptors (sequencer, &descriptor, 1, POLLIN) != 1)
            return false;
        fd = descriptor.fd;
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAnnouncements(); });
        return true;
    }

    // What JUCE lists as an output: a port that others may write to.
    static bool isOutput (const snd_seq_port_info_t* info)
    {
        constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        return (snd_seq_port_info_get_capability (info) & writable) == writable;
    }

    void readAnnouncements()
    {
        bool news = false;
        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input (sequencer, &event);
            if (result == -ENOSPC)
            {
                news = true; // announcements were lost: assume the worst
                continue;
            }
            if (result < 0 || event == nullptr)
                break;
            news = take (*event) || news;
        }
        // A device comes as a client and then its ports, one by one:
        // answer once they have settled.
        if (news)
            startTimer (250);
    }

    // True when the event changes the outputs.
    bool take (const snd_seq_event_t& event)
    {
        const Address address { event.data.addr.client, event.data.addr.port };
        switch (event.type)
        {
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_CHANGE:
            {
                snd_seq_port_info_t* info = nullptr;
                snd_seq_port_info_alloca (&info);
                const bool output =
                    snd_seq_get_any_port_info (sequencer, address.first, address.second, info) == 0 && isOutput (info);
                if (output)
                    return outputs.insert (address).second || event.type == SND_SEQ_EVENT_PORT_CHANGE;
                return outputs.erase (address) > 0;
            }
            case SND_SEQ_EVENT_PORT_EXIT:
                return outputs.erase (address) > 0;
            case SND_SEQ_EVENT_CLIENT_EXIT:
            {
                bool had = false;
                for (auto it = outputs.lower_bound ({ address.first, 0 });
                     it != outputs.end() && it->first == address.first;)
                    it = outputs.erase (it), had = true;
                return had;
            }
            default:
                return false;
        }
    }

    void timerCallback() override
    {
        stopTimer();
        changed();
    }

    snd_seq_t* const sequencer;
    const std::function<void()> changed;
    std::set<Address> outputs; // "client-port" of every output there is
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaDeviceWatch)
};
} // namespace

std::unique_ptr<MidiDeviceWatch> watchSystemOutputs (std::function<void()> changed)
{
    return AlsaDeviceWatch::open (std::move (changed));
}
