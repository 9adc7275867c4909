// What a listener of the progress broadcaster hears.

#include "support/MessageLoop.h"
#include "transfer/HalvexTime.h"
#include "transfer/ProgressClass.h"

#include <gtest/gtest.h>

namespace
{
struct CountingListener final : juce::ChangeListener
{
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};

struct Rounding
{
    double given;
    double stored;
    bool notifies;
};

class ProgressRounding : public ::testing::TestWithParam<Rounding>
{
};
} // namespace

TEST_P (ProgressRounding, StoresHundredthsAndNotifiesOnlyOnChange)
{
    ProgressClass progress;
    CountingListener listener;
    progress.addChangeListener (&listener);

    progress.setProgress (GetParam().given);
    pumpMessages();

    EXPECT_EQ (progress.getProgress(), GetParam().stored);
    EXPECT_EQ (listener.calls, GetParam().notifies ? 1 : 0);
    progress.removeChangeListener (&listener);
}

INSTANTIATE_TEST_SUITE_P (FromZero, ProgressRounding,
                          ::testing::Values (Rounding { 0.004, 0.0, false },
                                             Rounding { 0.005, 0.0, false },
                                             Rounding { 0.015, 0.02, true },
                                             Rounding { 0.125, 0.12, true },
                                             Rounding { 0.375, 0.38, true },
                                             Rounding { 0.995, 1.0, true },
                                             Rounding { 1.0, 1.0, true }));

TEST (Progress, ValuesRoundingToTheSameHundredthNotifyOnce)
{
    ProgressClass progress;
    CountingListener listener;
    progress.addChangeListener (&listener);

    progress.setProgress (0.31);
    pumpMessages();
    progress.setProgress (0.312);
    progress.setProgress (0.308);
    pumpMessages();

    EXPECT_EQ (listener.calls, 1);
    progress.removeChangeListener (&listener);
}

TEST (Progress, EqualStatusTextSendsNothing)
{
    ProgressClass progress;
    CountingListener listener;
    progress.addChangeListener (&listener);

    progress.setStatusText ("Uploading firmware");
    pumpMessages();
    progress.setStatusText ("Uploading firmware");
    pumpMessages();
    EXPECT_EQ (listener.calls, 1);

    progress.setStatusText ("uploading firmware");
    pumpMessages();
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (progress.getStatusText(), "uploading firmware");
    progress.removeChangeListener (&listener);
}

TEST (HalvexTime, ElapsedMillisecondsAcrossTheCounterWrap)
{
    EXPECT_EQ (HalvexTime::elapsedBetween (0xFFFFFFF0u, 0x00000010u), 32u);
    EXPECT_EQ (HalvexTime::elapsedBetween (1000u, 1040u), 40u);

    const auto stamp = juce::Time::getMillisecondCounter();
    EXPECT_LT (HalvexTime::getElapsedMilliseconds (stamp), 1000u);
}
