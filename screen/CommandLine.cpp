#include "screen/CommandLine.h"

#include <limits>

namespace
{
// Reads a decimal integer as strtol with base 10 does (leading white space,
// an optional sign, digits up to the first other character; 0 without
// digits), clamped to the 32-bit range whatever the size of long.
int readLeadingInteger (juce::String::CharPointerType p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    constexpr long long limit = (long long) std::numeric_limits<int>::max() + 1;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (value * 10 + (*p - '0'), limit);

    if (negative)
        return (int) -value;
    return (int) std::min (value, limit - 1);
}
} // namespace

CommandLineOptions evaluateCommandLine (const juce::String& commandLine)
{
    CommandLineOptions options;
    options.autoUpdate = commandLine.contains ("--autoupdate");

    if (options.autoUpdate)
    {
        const auto afterKey = commandLine.fromFirstOccurrenceOf ("--outputid ", false, true);
        options.outputItemId = juce::jmax (1, readLeadingInteger (afterKey.getCharPointer()));
    }

    return options;
}
