/*
 * Checks that an image is an unbroken run of SysEx messages. scanSysexMessage judges one message
 * and reports its length or the fault's offset within it; checkSysexImage calls it from message to
 * message and stops at the first fault, which it words for the reader.
 */
#include "firmware/SysexImageCheck.h"

#include <cstdint>
#include <cstdio>
#include <limits>

SysexScan scanSysexMessage (const unsigned char* start, std::size_t available)
{
    if (available == 0 || start[0] != 0xF0)
        return { SysexScan::Fault::noF0, 0, 0 };

    for (std::size_t i = 1; i < available; ++i)
    {
        // Tested before the status byte check, since F7 is itself above 7F. F0 01 F7 ends at i = 2
        // and gives length 3.
        if (start[i] == 0xF7)
            return { SysexScan::Fault::none, i + 1, 0 };
        if (start[i] >= 0x80)
            return { SysexScan::Fault::statusByte, 0, i };
    }
    return { SysexScan::Fault::noF7, 0, available };
}

namespace
{
std::string hexByte (unsigned char b)
{
    char text[8];
    std::snprintf (text, sizeof (text), "%02X", b);
    return text;
}
} // namespace

SysexImageCheckResult checkSysexImage (const unsigned char* bytes, std::size_t size)
{
    if (size == 0)
        return { false, 0, 0, "the image is empty" };

    // The transfer counts bytes in 32 bits.
    if (size > std::numeric_limits<std::uint32_t>::max())
        return { false, 0, 0, "the image is larger than 4 GiB" };

    std::size_t messages = 0;

    // The count rises only after a complete message, as a fault returns first. F0 01 F7 F0 90
    // fails with pos 3 and faultAt 1: offset 4, one message.
    for (std::size_t pos = 0; pos < size; ++messages)
    {
        const auto scan = scanSysexMessage (bytes + pos, size - pos);
        const auto at = pos + scan.faultAt;
        const auto where = " the SysEx message that starts at offset " + std::to_string (pos);

        switch (scan.fault)
        {
            case SysexScan::Fault::none:
                pos += scan.length;
                break;
            case SysexScan::Fault::noF0:
                return { false, messages, at,
                         "a SysEx message must start here with F0, found " + hexByte (bytes[at])
                             + (messages > 0 ? " after the end of the previous message" : "") };
            case SysexScan::Fault::statusByte:
                return { false, messages, at,
                         "status byte " + hexByte (bytes[at]) + " inside" + where
                             + " (only data bytes below 80 may stand between F0 and F7)" };
            // Here the offset equals the image size, so no byte may be read at it.
            case SysexScan::Fault::noF7:
                return { false, messages, at, "the image ends before the F7 of" + where };
        }
    }

    return { true, messages, 0, {} };
}
