#pragma once

#include <alsa/asoundlib.h>

/** Puts back other programs' connections into a device's port that the
    program set aside, when the program ends without putting them back
    itself: killed (SIGKILL), crashed, or ended by Xlib when its display went
    away (a logout). A small process forked from the program at its start
    keeps the read end of a pipe; the program tells it of each connection it
    sets aside and of each port it has settled (put back, or let go of
    because the device left). When the pipe closes, which happens however
    the program ends, the keeper puts back what is still set aside and
    exits. It does nothing else meanwhile: it waits in read().

    It puts a connection back only into the very port it was taken from:
    the same client and port numbers with the same names, on the same card,
    and for a USB device the same plug-in (the bus and device numbers, which
    change when a device is plugged in again). A connection that is already
    there again stays as it is. */
class ConnectionKeeper final
{
public:
    /** Forks the keeper. Called at the start of main, before any thread
        starts: a forked child of a threaded program may do little but exec. */
    static void start();

    /** The program has set aside the connection from sender into port,
        made with these flags. */
    static void setAside (snd_seq_t* sequencer, snd_seq_addr_t port, snd_seq_addr_t sender, int queue,
                          bool exclusive, bool timeUpdate, bool timeReal);

    /** The program has settled every connection that it set aside into
        port: put back, or let go of for good. */
    static void settled (snd_seq_addr_t port);

    ConnectionKeeper() = delete;
};
