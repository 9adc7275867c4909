#pragma once

#include <alsa/asoundlib.h>

/** Puts back other programs' connections into a device's port that the
    program set aside, when the program ends without putting them back
    itself: killed (SIGKILL), crashed, or ended by Xlib when its display went
    away (a logout). A small process forked from the program at its start
    keeps one end of a socket; the program tells it of each connection it
    is about to set aside (before it removes it) and of each port it has
    settled (put back, or let go of because the device left). When the
    socket between them closes, which happens however the program ends, the
    keeper puts back what is still set aside and exits. It does nothing else
    meanwhile: it waits in read(). A keeper that has gone, or never started,
    costs the program nothing: no signal, no wait; the program puts back
    its connections itself at its own ends.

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

    /** The program is about to set aside the connection from sender into
        port, made with these flags: told before the removal, so that no
        moment leaves it unknown to the keeper. */
    static void setAside (snd_seq_t* sequencer, snd_seq_addr_t port, snd_seq_addr_t sender, int queue,
                          bool exclusive, bool timeUpdate, bool timeReal);

    /** The connection from sender into port was not removed after all
        (the system refused, or it had gone by itself). */
    static void kept (snd_seq_addr_t port, snd_seq_addr_t sender);

    /** The program has settled every connection that it set aside into
        port: put back, or let go of for good. */
    static void settled (snd_seq_addr_t port);

    ConnectionKeeper() = delete;
};
