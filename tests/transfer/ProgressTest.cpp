// What a listener of the progress broadcaster hears.

#include "support/ChangeCounter.h"
#include "support/MessageLoop.h"
#include "transfer/HalvexTime.h"
#include "transfer/ProgressClass.h"

#include <gtest/gtest.h>

namespace
{
// Each row is tried on a new ProgressClass. A row that rounds to 0.0 expects no notification,
// since the object already holds that value.
struct Rounding
{
    double given;
    double stored;
    bool notifies;
};

void PrintTo (const Rounding& r, std::ostream* out)
{
    *out << r.given;
}

class ProgressRounding : public ::testing::TestWithParam<Rounding>
{
};
} // namespace

TEST_P (ProgressRounding, StoresHundredthsAndNotifiesOnlyOnChange)
{
    ProgressClass progress;
    ChangeCounter listener (progress);

    progress.setProgress (GetParam().given);
    // Notifications arrive through the message loop, so the count means something only after it
    // has been pumped.
    pumpMessages();

    EXPECT_EQ (progress.getProgress(), GetParam().stored);
    EXPECT_EQ (listener.calls, GetParam().notifies ? 1 : 0);
}

// Halves go to the even hundredth: 0.125 makes 12.5 and is stored as 0.12, 0.375 makes 37.5 and is
// stored as 0.38. So 0.005 stays at 0.0 while 0.995 reaches 1.0.
INSTANTIATE_TEST_SUITE_P (FromZero, ProgressRounding,
                          ::testing::Values (Rounding { 0.004, 0.0, false }, Rounding { 0.005, 0.0, false },
                                             Rounding { 0.015, 0.02, true }, Rounding { 0.125, 0.12, true },
                                             Rounding { 0.375, 0.38, true }, Rounding { 0.995, 1.0, true },
                                             Rounding { 1.0, 1.0, true }));

TEST (Progress, ValuesRoundingToTheSameHundredthNotifyOnce)
{
    ProgressClass progress;
    ChangeCounter listener (progress);

    progress.setProgress (0.31);
    pumpMessages();
    // 31.2 and 30.8 both round to 31, the hundredth already stored. The pump before them delivers
    // the first notification, so a wrong second one could not merge with it.
    progress.setProgress (0.312);
    progress.setProgress (0.308);
    pumpMessages();

    EXPECT_EQ (listener.calls, 1);
}

TEST (Progress, EqualStatusTextSendsNothing)
{
    ProgressClass progress;
    ChangeCounter listener (progress);

    progress.setStatusText ("Uploading firmware");
    pumpMessages();
    progress.setStatusText ("Uploading firmware");
    pumpMessages();
    EXPECT_EQ (listener.calls, 1);

    // A difference in case alone counts as new text.
    progress.setStatusText ("uploading firmware");
    pumpMessages();
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (progress.getStatusText(), "uploading firmware");
}

TEST (HalvexTime, ElapsedMillisecondsAcrossTheCounterWrap)
{
    // The difference is taken modulo 2^32: 16 ms up to the wrap and 16 ms after it make 32.
    EXPECT_EQ (HalvexTime::elapsedBetween (0xFFFFFFF0u, 0x00000010u), 32u);
    EXPECT_EQ (HalvexTime::elapsedBetween (1000u, 1040u), 40u);

    const auto stamp = juce::Time::getMillisecondCounter();
    EXPECT_LT (HalvexTime::getElapsedMilliseconds (stamp), 1000u);
}
