#include "firmware/SysexImageCheck.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace
{
std::string hexByte (unsigned char b)
{
    char text[8];
    std::snprintf (text, sizeof (text), "%02X", b);
    return text;
}

SysexImageCheckResult fail (std::size_t messages, std::size_t offset, std::string rule)
{
    return { false, messages, offset, std::move (rule) };
}
} // namespace

SysexImageCheckResult checkSysexImage (const unsigned char* bytes, std::size_t size)
{
    if (size == 0)
        return fail (0, 0, "the image is empty");

    // The transfer counts bytes in 32 bits.
    if (size > std::numeric_limits<std::uint32_t>::max())
        return fail (0, 0, "the image is larger than 4 GiB");

    std::size_t messages = 0;
    std::size_t pos = 0;

    while (pos < size)
    {
        if (bytes[pos] != 0xF0)
            return fail (messages, pos, "a SysEx message must start here with F0, found " + hexByte (bytes[pos])
                                            + (messages > 0 ? " after the end of the previous message" : ""));

        const auto start = pos++;

        for (;; ++pos)
        {
            if (pos == size)
                return fail (messages, pos, "the image ends before the F7 of the message that starts at offset "
                                                + std::to_string (start));
            if (bytes[pos] == 0xF7)
                break;
            if (bytes[pos] >= 0x80)
                return fail (messages, pos, "status byte " + hexByte (bytes[pos])
                                                + " inside the SysEx message that starts at offset "
                                                + std::to_string (start) + " (only data bytes below 80 may stand between F0 and F7)");
        }

        ++pos; // past the F7
        ++messages;
    }

    return { true, messages, 0, {} };
}
