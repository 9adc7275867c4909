#include "screen/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
// Reads a decimal integer as strtol with base 10 does (leading white space,
// an optional sign, digits up to the first other character; 0 without
// digits), clamped to the 32-bit range whatever the size of long.
int readLeadingInteger (const juce::String& text)
{
    const long long value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int) std::clamp<long long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// A word, up to the next white space, or what stands between double quotes
// (to the end when the closing one is missing). JUCE passes an argument with
// blanks in double quotes, on Windows as typed and elsewhere quoted by itself.
juce::String readName (const juce::String& text)
{
    const auto start = text.trimStart();
    if (start.startsWithChar ('"'))
        return start.substring (1).upToFirstOccurrenceOf ("\"", false, false);

    auto p = start.getCharPointer();
    auto end = p;
    while (! end.isEmpty() && ! end.isWhitespace())
        ++end;
    return juce::String (p, end);
}
} // namespace

CommandLineOptions evaluateCommandLine (const juce::String& commandLine)
{
    CommandLineOptions options;
    options.autoUpdate = commandLine.contains ("--autoupdate");

    if (options.autoUpdate)
    {
        const auto afterKey = commandLine.fromFirstOccurrenceOf ("--outputid ", false, true);
        options.outputItemId = juce::jmax (1, readLeadingInteger (afterKey));

        if (commandLine.containsIgnoreCase ("--outputname "))
            options.outputName = readName (commandLine.fromFirstOccurrenceOf ("--outputname ", false, true));
    }

    return options;
}

int outputItemIdForName (const juce::StringArray& outputNames, const juce::String& name)
{
    if (name.isNotEmpty())
        for (int i = 0; i < outputNames.size(); ++i)
            if (outputNames[i].containsIgnoreCase (name))
                return i + 1;

    return outputNames.size() + 1;
}
