// The update's progress bar: it follows the value as JUCE's does, and once it
// shows the value it stops working, at 100 % too, so a waiting window costs
// nothing.

#include "screen/SettlingProgressBar.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

TEST (ProgressBar, GlidesToTheValueThenStopsAlsoAtOneHundredPercent)
{
    double value = 0.0;
    SettlingProgressBar bar (value);
    bar.setSize (500, 30);
    bar.setVisible (true);
    EXPECT_FALSE (bar.isCatchingUp()) << "nothing to show: no timer";

    value = 0.5;
    bar.valueChanged();
    ASSERT_TRUE (bar.isCatchingUp());
    std::vector<double> shown;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (shown.empty() || shown.back() != bar.getShownValue())
                shown.push_back (bar.getShownValue());
            return bar.getShownValue() == 0.5;
        }));
    EXPECT_GT (shown.size(), 2u) << "glides through values between, as JUCE's bar does";
    pumpMessages (100);
    EXPECT_FALSE (bar.isCatchingUp());

    value = 1.0;
    bar.valueChanged();
    ASSERT_TRUE (pumpUntil ([&] { return bar.getShownValue() == 1.0; }));
    pumpMessages (100);
    EXPECT_FALSE (bar.isCatchingUp()) << "JUCE's bar repaints at 100 % for as long as it is visible";

    // A new run starts from nothing at once.
    value = 0.0;
    bar.valueChanged();
    pumpMessages (100);
    EXPECT_EQ (bar.getShownValue(), 0.0);
    EXPECT_FALSE (bar.isCatchingUp());
}

TEST (ProgressBar, AHiddenBarCatchesUpWhenShownAgain)
{
    double value = 0.0;
    SettlingProgressBar bar (value);
    bar.setVisible (true);
    bar.setVisible (false);

    value = 0.25;
    bar.valueChanged();
    EXPECT_FALSE (bar.isCatchingUp());

    bar.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return bar.getShownValue() == 0.25; }));
}
