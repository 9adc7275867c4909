// Writes the sample firmware image that the program carries by default.
//
// It has the layout of a real image for the pedal (an opening message, 453
// numbered data messages, a closing message) but its manufacturer identifier
// is 00 00 00, which no real device answers to, and its payload is
// pseudo-random filler. The output is the same on every run. A second
// argument sets the number of data messages (453 by default): the tests that
// prove how an update ends, rather than the whole delivery, run a short image.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int defaultDataBlocks = 453;
constexpr int payloadBytes = 585;

// Head bytes after F0: manufacturer identifier (three-byte form), then two
// bytes that every message shares.
constexpr unsigned char manufacturer[3] = { 0x00, 0x00, 0x00 };
constexpr unsigned char family[2] = { 0x35, 0x0B };
constexpr unsigned char blockMarker[2] = { 0x11, 0x40 };

struct Lcg
{
    std::uint32_t state;
    unsigned char next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char> (state >> 24);
    }
};

void appendHead (std::vector<unsigned char>& out, unsigned char kind, unsigned char flag)
{
    out.push_back (0xF0);
    out.insert (out.end(), manufacturer, manufacturer + 3);
    out.insert (out.end(), family, family + 2);
    out.push_back (kind);
    out.push_back (flag);
}
} // namespace

int main (int argc, char** argv)
{
    const int numDataBlocks = argc == 3 ? std::atoi (argv[2]) : defaultDataBlocks;
    if ((argc != 2 && argc != 3) || numDataBlocks < 1 || numDataBlocks > defaultDataBlocks)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.syx [DATA-MESSAGES, 1 to %d]\n", argv[0], defaultDataBlocks);
        return 2;
    }

    std::vector<unsigned char> image;
    Lcg random { 0x5EED1234u };

    appendHead (image, 0x51, 0x01);
    image.push_back (0xF7);

    for (int n = 0; n < numDataBlocks; ++n)
    {
        appendHead (image, 0x52, 0x00);

        // Block number: bit 7 of n in bit 5, bit 3 always set, bits 0-2 vary.
        const auto low3 = static_cast<unsigned char> ((n * 5 + 3) & 0x07);
        image.push_back (static_cast<unsigned char> (0x08 | ((n & 0x80) ? 0x20 : 0x00) | low3));
        image.push_back (static_cast<unsigned char> (n / 256));
        image.push_back (static_cast<unsigned char> (n % 128));
        image.insert (image.end(), blockMarker, blockMarker + 2);

        for (int i = 0; i < payloadBytes; ++i)
            image.push_back (random.next() & 0x7F);

        image.push_back (0xF7);
    }

    appendHead (image, 0x52, 0x01);
    image.push_back (0xF7);

    std::FILE* file = std::fopen (argv[1], "wb");
    if (file == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    const bool written = std::fwrite (image.data(), 1, image.size(), file) == image.size();
    if (std::fclose (file) != 0 || ! written)
    {
        std::perror (argv[1]);
        return 1;
    }
    return 0;
}
