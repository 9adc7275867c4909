#pragma once

#include <vector>

/** Small images: back-to-back SysEx messages of the given lengths (at least 2). */
inline std::vector<unsigned char> sysexImage (const std::vector<int>& lengths)
{
    std::vector<unsigned char> image;
    unsigned char filler = 0;
    for (int length : lengths)
    {
        image.push_back (0xF0);
        for (int i = 1; i < length - 1; ++i)
            image.push_back (filler++ & 0x7F);
        image.push_back (0xF7);
    }
    return image;
}
