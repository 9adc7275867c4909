#include "ports/linux/ConnectionKeeper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// Where a port is and whose it is, as the sequencer and the card tell it.
struct PortIdentity
{
    char client[64];
    char name[64];
    int card;
    char plug[32]; // a USB device's "bus/device" numbers, empty elsewhere
};

// One line of the program's account to the keeper, one datagram of the
// socket between them.
struct Record
{
    char kind; // 'A': set aside; 'K': kept after all (not removed); 'S': the port is settled
    snd_seq_addr_t port;
    snd_seq_addr_t sender;
    int queue;
    bool exclusive, timeUpdate, timeReal;
    PortIdentity portIdentity;
    PortIdentity senderIdentity;
};
static_assert (sizeof (Record) < PIPE_BUF);

int keeperSocket = -1; // the program's end; -1 without a keeper

void copyName (char (&to)[64], const char* from)
{
    std::snprintf (to, sizeof (to), "%s", from != nullptr ? from : "");
}

bool identify (snd_seq_t* sequencer, snd_seq_addr_t address, PortIdentity& identity)
{
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca (&client);
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca (&port);
    if (snd_seq_get_any_client_info (sequencer, address.client, client) < 0
        || snd_seq_get_any_port_info (sequencer, address.client, address.port, port) < 0)
        return false;

    identity = {};
    copyName (identity.client, snd_seq_client_info_get_name (client));
    copyName (identity.name, snd_seq_port_info_get_name (port));
    identity.card = snd_seq_client_info_get_card (client);
    if (identity.card >= 0)
    {
        char path[64];
        std::snprintf (path, sizeof (path), "/proc/asound/card%d/usbbus", identity.card);
        if (const int fd = open (path, O_RDONLY | O_CLOEXEC); fd >= 0)
        {
            const auto n = read (fd, identity.plug, sizeof (identity.plug) - 1);
            identity.plug[n > 0 ? n : 0] = '\0';
            close (fd);
        }
    }
    return true;
}

bool same (const PortIdentity& a, const PortIdentity& b)
{
    return std::strcmp (a.client, b.client) == 0 && std::strcmp (a.name, b.name) == 0 && a.card == b.card
           && std::strcmp (a.plug, b.plug) == 0;
}

bool sameAddress (snd_seq_addr_t a, snd_seq_addr_t b)
{
    return a.client == b.client && a.port == b.port;
}

void send (const Record& record)
{
    if (keeperSocket < 0)
        return;
    // Never blocks, and never raises SIGPIPE: a keeper that reads nothing
    // any more, or has gone, costs the update nothing. The program puts
    // back its connections itself at its own ends.
    while (::send (keeperSocket, &record, sizeof (record), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR)
    {
    }
}

// Standard input, output and error open, on /dev/null where they were not:
// a program started with them closed would otherwise get its own files
// under those numbers, and whatever writes to "standard error" would write
// into them.
void openStandardFiles()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl (fd, F_GETFD) < 0 && errno == EBADF)
            if (const int null = open ("/dev/null", O_RDWR); null >= 0 && null != fd)
            {
                dup2 (null, fd);
                close (null);
            }
}

bool readWhole (int fd, Record& record)
{
    auto* to = reinterpret_cast<char*> (&record);
    size_t got = 0;
    while (got < sizeof (record))
    {
        const auto n = read (fd, to + got, sizeof (record) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += (size_t) n;
    }
    return true;
}

// Until the program's files are closed (it has gone, or is a zombie): a raw
// MIDI device that it still had open would refuse the kernel's bridge.
void waitForTheEnd (pid_t program)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) program);
    for (int i = 0; i < 300 && getppid() == program; ++i)
    {
        const int fd = open (path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        char stat[256] = {};
        const auto n = read (fd, stat, sizeof (stat) - 1);
        close (fd);
        const char* afterName = n > 0 ? std::strrchr (stat, ')') : nullptr;
        if (afterName == nullptr || afterName[1] == '\0' || afterName[2] == 'Z' || afterName[2] == 'X')
            return;
        usleep (10 * 1000);
    }
}

void putBack (snd_seq_t* sequencer, const Record& r)
{
    PortIdentity port {}, sender {};
    if (! identify (sequencer, r.port, port) || ! same (port, r.portIdentity)
        || ! identify (sequencer, r.sender, sender) || ! same (sender, r.senderIdentity))
        return;

    snd_seq_port_subscribe_t* subscription = nullptr;
    snd_seq_port_subscribe_alloca (&subscription);
    snd_seq_port_subscribe_set_sender (subscription, &r.sender);
    snd_seq_port_subscribe_set_dest (subscription, &r.port);
    snd_seq_port_subscribe_set_queue (subscription, r.queue);
    snd_seq_port_subscribe_set_exclusive (subscription, r.exclusive ? 1 : 0);
    snd_seq_port_subscribe_set_time_update (subscription, r.timeUpdate ? 1 : 0);
    snd_seq_port_subscribe_set_time_real (subscription, r.timeReal ? 1 : 0);
    // EBUSY: it is there already. Anything else may be the device's raw
    // output still closing: a few more tries, for a second.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const int error = snd_seq_subscribe_port (sequencer, subscription);
        if (error == 0 || error == -EBUSY)
            return;
        usleep (50 * 1000);
    }
}

[[noreturn]] void keep (int fd, pid_t program)
{
    std::vector<Record> aside;
    Record record {};
    while (readWhole (fd, record))
    {
        if (record.kind == 'A')
            aside.push_back (record);
        else if (record.kind == 'K')
            aside.erase (std::remove_if (aside.begin(), aside.end(),
                                         [&] (const Record& r) {
                                             return sameAddress (r.port, record.port)
                                                    && sameAddress (r.sender, record.sender);
                                         }),
                         aside.end());
        else
            aside.erase (std::remove_if (aside.begin(), aside.end(),
                                         [&] (const Record& r) { return sameAddress (r.port, record.port); }),
                         aside.end());
    }
    if (aside.empty())
        _exit (0);

    waitForTheEnd (program);
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open (&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        _exit (1);
    snd_seq_set_client_name (sequencer, "FirmwareUpdater");
    for (const auto& r : aside)
        putBack (sequencer, r);
    snd_seq_close (sequencer);
    _exit (0);
}
} // namespace

void ConnectionKeeper::start()
{
    openStandardFiles();
    int ends[2];
    if (keeperSocket >= 0 || socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return;

    const pid_t program = getpid();
    const pid_t pid = fork();
    if (pid < 0)
    {
        close (ends[0]);
        close (ends[1]);
        return;
    }
    if (pid > 0)
    {
        close (ends[0]);
        keeperSocket = ends[1];
        return;
    }

    // The keeper: it ends when the socket closes, and nothing else ends it
    // before then, neither a terminal's ^C nor a logout's hang-up. It keeps
    // no terminal or pipe of the program's caller open, so that whoever
    // waits for the program's output is not kept waiting.
    prctl (PR_SET_NAME, "updater-keeper");
    setsid();
    for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
        signal (s, SIG_IGN);
    close (ends[1]);
    if (const int null = open ("/dev/null", O_RDWR); null >= 0)
    {
        dup2 (null, 0);
        dup2 (null, 1);
        dup2 (null, 2);
        if (null > 2)
            close (null);
    }
    dup2 (ends[0], 3);
    close_range (4, ~0U, 0);
    keep (3, program);
}

void ConnectionKeeper::setAside (snd_seq_t* sequencer, snd_seq_addr_t port, snd_seq_addr_t sender, int queue,
                                 bool exclusive, bool timeUpdate, bool timeReal)
{
    if (keeperSocket < 0)
        return;
    Record record {};
    record.kind = 'A';
    record.port = port;
    record.sender = sender;
    record.queue = queue;
    record.exclusive = exclusive;
    record.timeUpdate = timeUpdate;
    record.timeReal = timeReal;
    if (identify (sequencer, port, record.portIdentity) && identify (sequencer, sender, record.senderIdentity))
        send (record);
}

void ConnectionKeeper::kept (snd_seq_addr_t port, snd_seq_addr_t sender)
{
    Record record {};
    record.kind = 'K';
    record.port = port;
    record.sender = sender;
    send (record);
}

void ConnectionKeeper::settled (snd_seq_addr_t port)
{
    Record record {};
    record.kind = 'S';
    record.port = port;
    send (record);
}
