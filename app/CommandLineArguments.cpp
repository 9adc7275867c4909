/*
 * Builds owned copies of the process's arguments, repaired where their UTF-8 is malformed, and a
 * null-terminated pointer array over them in the shape of argv. The constructor sends each
 * non-empty argument through wellFormedUtf8, which walks the bytes one sequence at a time. The
 * pointers refer to the object's own strings, so it must outlive their use.
 */
#include "app/CommandLineArguments.h"

CommandLineArguments::CommandLineArguments (int argc, const char* const* argv)
{
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        arguments.push_back (*argv[i] == 0 ? std::string ("\"\"") : wellFormedUtf8 (argv[i]));

    // A second pass, because growing the vector can move its strings and leave earlier c_str()
    // pointers dangling.
    for (auto& argument : arguments)
        pointerArray.push_back (argument.c_str());
    pointerArray.push_back (nullptr);
}

std::string CommandLineArguments::wellFormedUtf8 (const char* text)
{
    static const char replacement[] = "\xEF\xBF\xBD";

    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    while (*p != 0)
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
        {
            out += (char) lead;
            ++p;
            continue;
        }

        // The well-formed sequences (Unicode, table 3-7): how many bytes
        // follow the lead, and the range of the first of them.
        int following = 0;
        unsigned char low = 0x80, high = 0xBF;
        // clang-format off
        if (lead >= 0xC2 && lead <= 0xDF)       following = 1;
        else if (lead == 0xE0)                  { following = 2; low = 0xA0; }
        else if (lead >= 0xE1 && lead <= 0xEC)  following = 2;
        else if (lead == 0xED)                  { following = 2; high = 0x9F; }
        else if (lead >= 0xEE && lead <= 0xEF)  following = 2;
        else if (lead == 0xF0)                  { following = 3; low = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3)  following = 3;
        else if (lead == 0xF4)                  { following = 3; high = 0x8F; }
        // clang-format on

        // Never looks past the terminating NUL: it is outside every range.
        int length = 1;
        // Only the first following byte has a narrowed range. E2 82 41 stops at length 2: one
        // replacement, then 41 is read afresh as "A".
        while (length <= following && p[length] >= low && p[length] <= high)
        {
            ++length;
            low = 0x80;
            high = 0xBF;
        }

        if (following > 0 && length == following + 1)
            out.append (reinterpret_cast<const char*> (p), (std::size_t) length);
        else
            out += replacement;
        p += length;
    }
    return out;
}
