/*
 * Unsigned subtraction carries elapsed time across the wrap: 5 - 0xFFFFFFFB gives 10.
 */
#include "transfer/HalvexTime.h"

juce::uint32 HalvexTime::getElapsedMilliseconds (juce::uint32 stamp)
{
    return elapsedBetween (stamp, juce::Time::getMillisecondCounter());
}
