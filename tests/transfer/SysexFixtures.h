#pragma once

#include <cstddef>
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

/** An image's messages, each from its F0 to its F7; bytes after the last F7,
    if any, come last as they are (a caller can tell: they end without F7). */
inline std::vector<std::vector<unsigned char>> sysexMessages (const unsigned char* data, std::size_t size)
{
    std::vector<std::vector<unsigned char>> messages;
    std::vector<unsigned char> current;
    for (std::size_t i = 0; i < size; ++i)
    {
        current.push_back (data[i]);
        if (data[i] == 0xF7)
        {
            messages.push_back (std::move (current));
            current.clear();
        }
    }
    if (! current.empty())
        messages.push_back (std::move (current));
    return messages;
}

inline std::vector<std::vector<unsigned char>> sysexMessages (const std::vector<unsigned char>& image)
{
    return sysexMessages (image.data(), image.size());
}
