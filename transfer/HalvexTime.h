#pragma once

#include <juce_core/juce_core.h>

/** Elapsed time on JUCE's 32-bit millisecond counter. */
class HalvexTime : public juce::Time
{
public:
    /** Milliseconds since a stamp of juce::Time::getMillisecondCounter, right
        across the counter's wrap. */
    static juce::uint32 getElapsedMilliseconds (juce::uint32 stamp);

    /** The same between two counter readings. */
    static juce::uint32 elapsedBetween (juce::uint32 stamp, juce::uint32 now) noexcept { return now - stamp; }
};
