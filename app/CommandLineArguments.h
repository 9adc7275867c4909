#pragma once

#include <string>
#include <vector>

/** The process's arguments as well-formed UTF-8, for JUCE to read.

    JUCE reads each argument as UTF-8 and copies it into a string sized by
    what it decoded; malformed UTF-8 (an overlong NUL such as C0 80, say)
    decodes shorter than its bytes, and the copy then runs past the end of
    the block. Arguments come from whoever starts the program, so every
    malformed sequence is replaced with U+FFFD first. Well-formed arguments
    pass unchanged, but for an empty one, which becomes "" (two double
    quotes): JUCE joins the arguments into one text for the program, where
    an empty one would vanish, and with it the value of an installer's
    `--outputname ""`. On Windows the program gets the command line as
    typed, quotes and all. */
class CommandLineArguments final
{
public:
    CommandLineArguments (int argc, const char* const* argv);

    int count() const noexcept { return (int) arguments.size(); }
    const char** pointers() noexcept { return pointerArray.data(); }

    /** text (up to its NUL) with each maximal malformed subpart replaced
        by U+FFFD, as Unicode recommends. */
    static std::string wellFormedUtf8 (const char* text);

private:
    std::vector<std::string> arguments;
    std::vector<const char*> pointerArray; // into arguments, then a null
};
