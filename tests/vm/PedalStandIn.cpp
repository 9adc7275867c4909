// A stand-in for the pedal as a USB-MIDI device, inside the test guest: it
// receives what the pedal would, checks it against the built-in image, and
// plays the pedal's part on the bus.
//
//   pedal_stand_in gadget GADGET_DIR [OPTIONS]
//       The device is the kernel's USB gadget (tests/vm/usb-pedal.sh makes it
//       in configfs, a USB-MIDI function on dummy_hcd): the stand-in plugs it
//       in by writing to its UDC file and reads what the host sent from the
//       gadget side's raw MIDI device, with the kernel's time stamps.
//       The gadget takes data off the wire whether or not this reader keeps
//       up, so the gadget only ever acts between messages, and before it is
//       pulled out it reads all that the gadget has taken: what it reports
//       is what went over the wire. Whatever acts within a message (a pause,
//       a cut) is the USB/IP device's, which decides on the wire itself.
//   pedal_stand_in count
//       Prints how many messages the built-in image has, and ends.
//   pedal_stand_in usbip [OPTIONS]
//       The device is this program, attached to the kernel's USB/IP host
//       controller (vhci-hcd): it answers the host's USB requests itself, so
//       it can also hold the host's transfers back, as a pedal that is busy
//       writing its flash does.
//
// Options:
//   --unplug-after N      unplug once N whole messages are in
//   --replug-after S      then plug back in S seconds later (default: never)
//   --restart-at-end      once the last message of the image is in, leave the
//                         bus and come back a second later
//   --restart-delay MS    ... leaving MS ms after the last message is in
//   --unplug-in-last      (usbip) unplug on the first transfer of the last
//                         message, without taking it: unplugged while the last
//                         message is still going out
//   --pause-after N MS    (usbip) take no data for MS ms once N messages are in
//   --stall-after N       (usbip) take no data at all once N messages are in
//   --pauses-within N K MS (usbip) once N messages are in, take no data for MS ms
//                         after each of the next message's first K transfers
//   --again               take the image again after a whole one, as a pedal
//                         that stays in update mode: each whole image is told
//                         by an "end" line at once, and counting starts anew
// and (gadget) SIGUSR1 unplugs it, SIGUSR2 plugs it back in.
//
// It prints "image N" (the messages of its image) first, then "plugged",
// "unplugged" and one "message I FIRST LAST LENGTH
// VERDICT" line per message as they happen (times in seconds on the
// monotonic clock, of the message's first and last byte; VERDICT "image" when
// it is message I of the image, "other" when it is not, "cut" when something
// else broke into it), and on SIGTERM or SIGINT a last line
// "end MESSAGES WHOLE FOREIGN LATE": messages seen, how many of them matched
// the image in order, bytes that were no part of a whole message, and bytes
// that arrived after the device had come back from an unplug or a restart.

#include "firmware/FirmwareImageData.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t unplugRequested = 0; // SIGUSR1, gadget only
volatile std::sig_atomic_t plugRequested = 0;   // SIGUSR2, gadget only

double monotonicNow()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec / 1e9;
}

struct Options
{
    std::string mode, gadget;
    int unplugAfter = -1;
    double replugAfter = -1;
    bool restartAtEnd = false;
    bool again = false;
    int restartDelayMs = 0;
    bool unplugInLast = false;
    int pauseAfter = -1, pauseMs = 0;
    int stallAfter = -1;
    int pausesWithinAfter = -1, pausesWithin = 0, pausesWithinMs = 0;
};

// What the bus does next, decided after each whole message.
enum class Next
{
    goOn,
    pause,
    stall,
    unplug,
    restart
};

/** The stream as the pedal reads it: whole messages, checked against the image. */
class Receiver
{
public:
    explicit Receiver (const Options& o) : options (o)
    {
        std::vector<unsigned char> current;
        for (std::size_t i = 0; i < firmwareImageSize; ++i)
        {
            current.push_back (firmwareImageData[i]);
            if (firmwareImageData[i] == 0xF7)
                expected.push_back (std::move (current)), current.clear();
        }
    }

    std::size_t imageMessages() const { return expected.size(); }

    /** The whole messages in so far, and whether one has begun since. */
    int messagesIn() const { return messages; }
    bool withinAMessage() const { return inMessage; }

    /** Takes bytes that arrived at `at`; says what the bus should do once a message has ended. */
    Next take (const unsigned char* bytes, std::size_t count, double at)
    {
        Next next = Next::goOn;
        for (std::size_t i = 0; i < count; ++i)
        {
            if (cameBack)
                ++late;
            const auto byte = bytes[i];
            if (byte == 0xF0)
            {
                if (inMessage)
                    finish ("cut", at);
                inMessage = true;
                message.assign (1, byte);
                first = at;
                continue;
            }
            if (! inMessage)
            {
                ++foreign;
                continue;
            }
            if (byte >= 0x80 && byte != 0xF7)
            {
                finish ("cut", at);
                ++foreign;
                continue;
            }
            message.push_back (byte);
            if (byte == 0xF7)
                if (const auto n = finish (nullptr, at); n != Next::goOn)
                    next = n;
        }
        return next;
    }

    /** Every message of the image but the last is in, and nothing of the last. */
    bool beforeTheLastMessage() const
    {
        return whole == messages && whole == (int) expected.size() - 1 && ! inMessage && ! cameBack;
    }

    /** The device has been away and is back: whatever arrives now came after. */
    void deviceCameBack()
    {
        cameBack = true;
        inMessage = false;
    }

    void printEnd() const
    {
        std::printf ("end %d %d %zu %zu\n", messages, whole, foreign, late);
        std::fflush (stdout);
    }

private:
    Next finish (const char* verdict, double at)
    {
        const bool matches = verdict == nullptr && (std::size_t) messages < expected.size()
                             && message == expected[(std::size_t) messages] && whole == messages;
        if (verdict == nullptr)
            verdict = matches ? "image" : "other";
        if (matches)
            ++whole;
        else
            foreign += message.size();
        std::printf ("message %d %.6f %.6f %zu %s\n", messages, first, at, message.size(), verdict);
        std::fflush (stdout);
        ++messages;
        inMessage = false;

        if (options.again && matches && whole == (int) expected.size())
        {
            printEnd();
            messages = whole = 0;
            foreign = late = 0;
            return Next::goOn;
        }

        if (messages == options.unplugAfter)
            return Next::unplug;
        if (options.restartAtEnd && matches && whole == (int) expected.size())
            return Next::restart;
        if (messages == options.stallAfter)
            return Next::stall;
        if (messages == options.pauseAfter)
            return Next::pause;
        return Next::goOn;
    }

    const Options& options;
    std::vector<std::vector<unsigned char>> expected;
    std::vector<unsigned char> message;
    bool inMessage = false, cameBack = false;
    double first = 0;
    int messages = 0, whole = 0;
    std::size_t foreign = 0, late = 0;
};

void say (const char* what)
{
    std::printf ("%s %.6f\n", what, monotonicNow());
    std::fflush (stdout);
}

bool writeFile (const std::string& path, const std::string& text)
{
    const int fd = ::open (path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return ok;
}

void sleepFor (double seconds)
{
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
}

/** The pedal on the bus: plugged in and out, and what it does once a whole
    message is in. */
class Pedal
{
public:
    Pedal (const Options& o, Receiver& r) : options (o), receiver (r) {}
    virtual ~Pedal() = default;

    /** Until stopped; 1 when the device could not be plugged in or lost its host. */
    int run()
    {
        if (! plug())
            return 1;
        while (! stopRequested)
        {
            if (unplugRequested && plugged)
                unplugRequested = 0, unplug();
            if (plugRequested && ! plugged)
                if (plugRequested = 0; ! plug())
                    return 1;
            if (! plugged)
            {
                sleepFor (0.05);
                continue;
            }
            if (! serve())
                return 1;
            const auto now = std::exchange (next, Next::goOn);
            switch (now)
            {
                case Next::unplug:
                    unplug();
                    if (options.replugAfter >= 0 && (sleepFor (options.replugAfter), ! plug()))
                        return 1;
                    break;
                case Next::restart:
                    sleepFor (options.restartDelayMs / 1000.0);
                    unplug();
                    sleepFor (1.0);
                    if (! plug())
                        return 1;
                    break;
                case Next::pause:
                case Next::stall:
                    holdBack (now == Next::stall);
                    break;
                case Next::goOn:
                    break;
            }
        }
        if (plugged)
            unplug();
        return 0;
    }

protected:
    virtual bool plugIn() = 0;
    virtual void pullOut() = 0;
    /** Takes what the host sends for a moment; false when the host has gone. */
    virtual bool serve() = 0;
    /** Takes no data for a while (options.pauseMs), or for good. */
    virtual void holdBack (bool forGood) = 0;

    const Options& options;
    Receiver& receiver;
    Next next = Next::goOn; // what the bus does once serve() returns

private:
    bool plug()
    {
        if (! plugIn())
            return false;
        plugged = true;
        if (plugs++ > 0)
            receiver.deviceCameBack();
        say ("plugged");
        return true;
    }

    void unplug()
    {
        pullOut();
        plugged = false;
        say ("unplugged");
    }

    bool plugged = false;
    int plugs = 0;
};

//==============================================================================
// The gadget: f_midi's raw MIDI device on the gadget side gets what the host
// sends to the pedal's output.

class GadgetPedal final : public Pedal
{
public:
    using Pedal::Pedal;

private:
    bool plugIn() override
    {
        if (! writeFile (options.gadget + "/UDC", "dummy_udc.0\n"))
        {
            std::fprintf (stderr, "pedal_stand_in: cannot plug in %s\n", options.gadget.c_str());
            return false;
        }
        // The gadget side's raw MIDI device comes with the binding.
        for (int attempt = 0; attempt < 200 && input == nullptr; ++attempt)
            if (snd_rawmidi_open (&input, nullptr, "hw:fmidi,0", SND_RAWMIDI_NONBLOCK) < 0)
                input = nullptr, sleepFor (0.025);
        if (input == nullptr)
        {
            std::fprintf (stderr, "pedal_stand_in: no f_midi raw MIDI device\n");
            return false;
        }
        // Large, so that the host never waits for this reader, and stamped by
        // the kernel as the data comes in.
        snd_rawmidi_params_t* params = nullptr;
        snd_rawmidi_params_alloca (&params);
        snd_rawmidi_params_current (input, params);
        snd_rawmidi_params_set_buffer_size (input, params, 1024 * 1024);
        snd_rawmidi_params_set_read_mode (input, params, SND_RAWMIDI_READ_TSTAMP);
        snd_rawmidi_params_set_clock_type (input, params, SND_RAWMIDI_CLOCK_MONOTONIC);
        if (snd_rawmidi_params (input, params) < 0)
        {
            std::fprintf (stderr, "pedal_stand_in: cannot set up the f_midi input\n");
            return false;
        }
        return true;
    }

    void pullOut() override
    {
        // What the gadget has taken off the wire is what the pedal had when
        // it left, however far this reader lagged behind.
        if (input != nullptr)
            readWhatCame();
        writeFile (options.gadget + "/UDC", "\n");
        if (input != nullptr)
            snd_rawmidi_close (input);
        input = nullptr;
    }

    // What came within 100 ms.
    bool serve() override
    {
        pollfd fd {};
        snd_rawmidi_poll_descriptors (input, &fd, 1);
        if (poll (&fd, 1, 100) > 0)
            readWhatCame();
        return true;
    }

    void readWhatCame()
    {
        for (;;)
        {
            unsigned char bytes[4096];
            timespec stamp {};
            const auto n = snd_rawmidi_tread (input, &stamp, bytes, sizeof (bytes));
            if (n <= 0)
                return;
            const auto wanted = receiver.take (bytes, (std::size_t) n, (double) stamp.tv_sec + stamp.tv_nsec / 1e9);
            if (wanted != Next::goOn)
                next = wanted;
        }
    }

    // f_midi takes whatever comes; only the USB/IP device can hold back.
    void holdBack (bool) override {}

    snd_rawmidi_t* input = nullptr;
};

//==============================================================================
// The USB/IP device: the kernel's vhci-hcd sends this program the host's USB
// requests over a socket, and it answers them as a USB-MIDI device would.

namespace usbip
{
enum : uint32_t
{
    cmdSubmit = 1,
    cmdUnlink = 2,
    retSubmit = 3,
    retUnlink = 4
};

struct Header // as on the wire, big-endian
{
    uint32_t command, seqnum, devid, direction, ep;
    union
    {
        struct
        {
            uint32_t transferFlags;
            int32_t length, startFrame, numberOfPackets, interval;
            uint8_t setup[8];
        } submit;
        struct
        {
            int32_t status, actualLength, startFrame, numberOfPackets, errorCount;
            uint8_t padding[8];
        } ret;
        struct
        {
            uint32_t seqnum;
            uint8_t padding[24];
        } unlink;
        struct
        {
            int32_t status;
            uint8_t padding[24];
        } retUnlink;
    };
};
static_assert (sizeof (Header) == 48, "the USB/IP header is 48 bytes");

const char* const vhci = "/sys/devices/platform/vhci_hcd.0";
constexpr uint32_t devid = (1u << 16) | 2u;
constexpr int port = 0;
constexpr int highSpeed = 3;

std::vector<uint8_t> stringDescriptor (const char* text)
{
    std::vector<uint8_t> d { 0, 3 };
    for (const char* c = text; *c != 0; ++c)
        d.push_back ((uint8_t) *c), d.push_back (0);
    d[0] = (uint8_t) d.size();
    return d;
}

// A USB-MIDI 1.0 device: an audio control interface and a MIDI streaming
// interface with one embedded jack each way, bulk endpoints 1 OUT and 1 IN.
// clang-format off
const std::vector<uint8_t> deviceDescriptor {
    18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x09, 0x12, 0x02, 0x00, 0x00, 0x01, 1, 2, 0, 1
};
const std::vector<uint8_t> configuration {
    9, 2, 101, 0, 2, 1, 0, 0x80, 50,
    // audio control
    9, 4, 0, 0, 0, 1, 1, 0, 0,
    9, 0x24, 1, 0x00, 0x01, 9, 0, 1, 1,
    // MIDI streaming
    9, 4, 1, 0, 2, 1, 3, 0, 0,
    7, 0x24, 1, 0x00, 0x01, 65, 0,
    6, 0x24, 2, 1, 1, 0,          // embedded IN jack 1: what the host sends
    6, 0x24, 2, 2, 2, 0,          // external IN jack 2
    9, 0x24, 3, 1, 3, 1, 2, 1, 0, // embedded OUT jack 3, from jack 2
    9, 0x24, 3, 2, 4, 1, 1, 1, 0, // external OUT jack 4, from jack 1
    9, 5, 0x01, 2, 0x00, 0x02, 0, 0, 0,
    5, 0x25, 1, 1, 1,
    9, 5, 0x81, 2, 0x00, 0x02, 0, 0, 0,
    5, 0x25, 1, 1, 3
};
// clang-format on

// MIDI bytes in a USB-MIDI event packet, by its code index number.
constexpr int bytesOfPacket[16] { 0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1 };

struct Transfer
{
    Header header;
    std::vector<uint8_t> data;
};

class Device final : public Pedal
{
public:
    using Pedal::Pedal;

private:
    bool serve() override
    {
        if (paused && ! stalled && std::chrono::steady_clock::now() >= pausedUntil)
            paused = false;
        if (! paused)
            completeHeld();
        if (next != Next::goOn)
            return true;

        pollfd fd { socket, POLLIN, 0 };
        if (poll (&fd, 1, paused ? 5 : 100) > 0 && ! serveOne())
        {
            std::fprintf (stderr, "pedal_stand_in: the host closed the connection\n");
            return false;
        }
        return true;
    }

    void holdBack (bool forGood) override
    {
        pauseFor (options.pauseMs);
        stalled = forGood;
        say (forGood ? "stalled" : "paused");
    }

    void pauseFor (int ms)
    {
        paused = true;
        pausedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    }

    bool plugIn() override
    {
        int pair[2];
        if (socketpair (AF_UNIX, SOCK_STREAM, 0, pair) < 0)
            return false;
        socket = pair[0];
        const auto line = std::to_string (port) + " " + std::to_string (pair[1]) + " " + std::to_string (devid) + " "
                          + std::to_string (highSpeed) + "\n";
        const bool attached = writeFile (std::string (vhci) + "/attach", line);
        ::close (pair[1]); // the kernel holds its own reference
        if (! attached)
        {
            std::fprintf (stderr, "pedal_stand_in: cannot attach to %s (%s)\n", vhci, std::strerror (errno));
            return false;
        }
        return true;
    }

    void pullOut() override
    {
        writeFile (std::string (vhci) + "/detach", std::to_string (port) + "\n");
        ::close (socket);
        socket = -1;
        held.clear();
        waitingIn.clear();
        paused = stalled = false;
    }

    bool readAll (void* to, std::size_t size)
    {
        auto* p = static_cast<uint8_t*> (to);
        while (size > 0)
        {
            const auto n = ::read (socket, p, size);
            if (n <= 0)
            {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            p += n, size -= (std::size_t) n;
        }
        return true;
    }

    void send (Header header, int32_t status, const std::vector<uint8_t>& data, int32_t actualLength)
    {
        header.command = htonl (retSubmit);
        header.ret = {};
        header.ret.status = (int32_t) htonl ((uint32_t) status);
        header.ret.actualLength = (int32_t) htonl ((uint32_t) actualLength);
        std::vector<uint8_t> bytes ((const uint8_t*) &header, (const uint8_t*) &header + sizeof (header));
        bytes.insert (bytes.end(), data.begin(), data.end());
        for (std::size_t done = 0; done < bytes.size();)
        {
            const auto n = ::write (socket, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += (std::size_t) n;
        }
    }

    // One request from the host; false when the connection has gone.
    bool serveOne()
    {
        Transfer t;
        if (! readAll (&t.header, sizeof (t.header)))
            return false;
        const auto command = ntohl (t.header.command);
        if (command == cmdUnlink)
        {
            const auto target = ntohl (t.header.unlink.seqnum);
            int32_t status = 0;
            for (auto* queue : { &held, &waitingIn })
                for (auto it = queue->begin(); it != queue->end(); ++it)
                    if (ntohl (it->header.seqnum) == target)
                    {
                        queue->erase (it);
                        status = -ECONNRESET;
                        break;
                    }
            Header answer = t.header;
            answer.command = htonl (retUnlink);
            answer.retUnlink = {};
            answer.retUnlink.status = (int32_t) htonl ((uint32_t) status);
            const auto* bytes = (const uint8_t*) &answer;
            return ::write (socket, bytes, sizeof (answer)) == (ssize_t) sizeof (answer);
        }
        if (command != cmdSubmit)
            return false;

        const bool in = ntohl (t.header.direction) == 1;
        const auto length = (int32_t) ntohl ((uint32_t) t.header.submit.length);
        if (! in && length > 0)
        {
            t.data.resize ((std::size_t) length);
            if (! readAll (t.data.data(), t.data.size()))
                return false;
        }

        const auto ep = ntohl (t.header.ep);
        if (ep == 0)
            control (t, length);
        else if (in)
            waitingIn.push_back (t); // the pedal has nothing to say
        else
        {
            held.push_back (std::move (t));
            if (! paused)
                completeHeld();
        }
        return true;
    }

    // Takes the host's data, transfer by transfer, as a device that is ready.
    void completeHeld()
    {
        while (! held.empty() && ! paused)
        {
            auto t = std::move (held.front());
            held.pop_front();
            const double at = monotonicNow();
            std::vector<uint8_t> midi;
            for (std::size_t i = 0; i + 3 < t.data.size(); i += 4)
                for (int b = 0; b < bytesOfPacket[t.data[i] & 0x0F]; ++b)
                    midi.push_back (t.data[i + 1 + (std::size_t) b]);
            if (options.unplugInLast && receiver.beforeTheLastMessage() && ! midi.empty())
            {
                // Gone with the transfer untaken: the host never hears it completed.
                next = Next::unplug;
                return;
            }
            send (t.header, 0, {}, (int32_t) t.data.size());
            if (const auto wanted = receiver.take (midi.data(), midi.size(), at); wanted != Next::goOn)
            {
                next = wanted;
                return; // the bus changes before the next transfer
            }
            if (pausesWithinLeft > 0 && receiver.messagesIn() == options.pausesWithinAfter
                && receiver.withinAMessage())
            {
                --pausesWithinLeft;
                pauseFor (options.pausesWithinMs);
                say ("paused");
            }
        }
    }

    void control (const Transfer& t, int32_t length)
    {
        const auto* setup = t.header.submit.setup;
        const int request = setup[1], type = setup[3], index = setup[2];
        auto reply = [&] (const std::vector<uint8_t>& d)
        {
            std::vector<uint8_t> data (d.begin(),
                                       d.begin() + std::min<std::ptrdiff_t> ((std::ptrdiff_t) d.size(), length));
            send (t.header, 0, data, (int32_t) data.size());
        };

        if ((setup[0] & 0x80) != 0 && request == 6) // GET_DESCRIPTOR
        {
            if (type == 1)
                return reply (deviceDescriptor);
            if (type == 2)
                return reply (configuration);
            if (type == 3 && index == 0)
                return reply ({ 4, 3, 0x09, 0x04 });
            if (type == 3 && index == 1)
                return reply (stringDescriptor ("Halvex"));
            if (type == 3 && index == 2)
                return reply (stringDescriptor ("Vigilon"));
            return send (t.header, -EPIPE, {}, 0);
        }
        if ((setup[0] & 0x80) != 0 && request == 0) // GET_STATUS
            return reply ({ 0, 0 });
        if ((setup[0] & 0x60) == 0 && (setup[0] & 0x80) == 0) // SET_CONFIGURATION, SET_INTERFACE, ...
            return send (t.header, 0, {}, 0);
        send (t.header, -EPIPE, {}, 0);
    }

    int socket = -1;
    std::deque<Transfer> held, waitingIn;
    bool paused = false, stalled = false;
    std::chrono::steady_clock::time_point pausedUntil;
    int pausesWithinLeft = options.pausesWithin;
};
} // namespace usbip

std::optional<Options> parse (int argc, char** argv)
{
    Options o;
    if (argc < 2)
        return std::nullopt;
    o.mode = argv[1];
    int i = 2;
    if (o.mode == "gadget")
    {
        if (argc < 3)
            return std::nullopt;
        o.gadget = argv[i++];
    }
    else if (o.mode != "usbip")
        return std::nullopt;
    for (; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto number = [&] { return i + 1 < argc ? std::atof (argv[++i]) : -1.0; };
        if (a == "--unplug-after")
            o.unplugAfter = (int) number();
        else if (a == "--replug-after")
            o.replugAfter = number();
        else if (a == "--restart-at-end")
            o.restartAtEnd = true;
        else if (a == "--restart-delay")
            o.restartDelayMs = (int) number();
        else if (a == "--unplug-in-last" && o.mode == "usbip")
            o.unplugInLast = true;
        else if (a == "--pause-after")
            o.pauseAfter = (int) number(), o.pauseMs = (int) number();
        else if (a == "--stall-after")
            o.stallAfter = (int) number();
        else if (a == "--pauses-within")
            o.pausesWithinAfter = (int) number(), o.pausesWithin = (int) number(), o.pausesWithinMs = (int) number();
        else if (a == "--again")
            o.again = true;
        else
            return std::nullopt;
    }
    return o;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && std::string (argv[1]) == "count")
    {
        std::printf ("%zu\n", Receiver (Options {}).imageMessages());
        return 0;
    }
    const auto options = parse (argc, argv);
    if (! options)
    {
        std::fprintf (stderr, "usage: pedal_stand_in count | gadget DIR | usbip  [--unplug-after N [--replug-after S]]"
                              " [--restart-at-end [--restart-delay MS]] [--unplug-in-last] [--pause-after N MS]"
                              " [--stall-after N] [--pauses-within N K MS] [--again]\n");
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = [] (int) { stopRequested = 1; };
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
    action.sa_handler = [] (int) { unplugRequested = 1; };
    sigaction (SIGUSR1, &action, nullptr);
    action.sa_handler = [] (int) { plugRequested = 1; };
    sigaction (SIGUSR2, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    Receiver receiver (*options);
    std::printf ("image %zu\n", receiver.imageMessages());
    std::fflush (stdout);
    int status = 0;
    if (options->mode == "gadget")
        status = GadgetPedal (*options, receiver).run();
    else
        status = usbip::Device (*options, receiver).run();
    receiver.printEnd();
    return status;
}
