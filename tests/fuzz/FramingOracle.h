#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

/** The stored form's framing rules, written out as plainly as possible to
    check the program's own reading against: back-to-back messages, each F0,
    bytes below 80, F7, nothing between or after them, at least one. */
struct Framing
{
    bool ok = false;
    std::size_t firstFault = 0; // offset of the first byte that breaks a rule (size for a cut-off end)
    std::vector<std::pair<std::size_t, std::size_t>> messages; // start, length of each complete message
};

inline Framing readFraming (const unsigned char* bytes, std::size_t size)
{
    Framing framing;
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        const unsigned char b = bytes[i];
        if (! inside)
        {
            if (b != 0xF0)
            {
                framing.firstFault = i;
                return framing;
            }
            inside = true;
            start = i;
        }
        else if (b == 0xF7)
        {
            inside = false;
            framing.messages.emplace_back (start, i + 1 - start);
        }
        else if (b >= 0x80)
        {
            framing.firstFault = i;
            return framing;
        }
    }
    framing.firstFault = size;
    framing.ok = size > 0 && ! inside;
    return framing;
}

/** Stops the fuzzer with a report when a property fails. */
#define FUZZ_REQUIRE(condition)                                                                                        \
 do                                                                                                                    \
 {                                                                                                                     \
  if (! (condition))                                                                                                   \
  {                                                                                                                    \
   std::fprintf (stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                              \
   std::abort();                                                                                                       \
  }                                                                                                                    \
 } while (false)
