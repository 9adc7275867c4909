#pragma once

#include <chrono>

/** How long a device may take no data at all before a send to it gives up,
    on every platform.

    A pedal may pause while it writes its flash: erasing even a large sector
    takes a few seconds at most, so a pedal that has taken nothing for this
    long is not coming back. Linux sees the device take data and counts the
    time without progress; Windows sees only when the driver has finished a
    message, which a USB-MIDI driver does once its USB transfer is done, and
    that waits for the device: a pause shows up there. */
inline constexpr std::chrono::milliseconds devicePatience { 5000 };

/** The longest one message of numBytes may take on Linux, pauses included:
    the patience, and the message's time on a MIDI cable (10 bits a byte at
    31,250 baud), slower than any USB-MIDI device that takes data at all. A
    device that pauses again and again within one message fails it then, so
    that stopping an update, which waits somewhat longer than this, never
    has to end a send by force. */
inline std::chrono::milliseconds messageBound (int numBytes)
{
    return devicePatience + std::chrono::milliseconds ((long long) numBytes * 10 * 1000 / 31250);
}
