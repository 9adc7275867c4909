// The update's progress bar: it follows the value as JUCE's does, and once it
// shows the value it stops working, at 100 % too, so a waiting window costs
// nothing.

#include "screen/SettlingProgressBar.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST (ProgressBar, AtOneHundredPercentItLooksTheSameAtEveryPaint)
{
    // JUCE's look-and-feel (the program's, V3) places the stripes of a full
    // bar by the clock.
    juce::LookAndFeel_V3 lookAndFeel;
    double value = 1.0;
    SettlingProgressBar bar (value);
    bar.setLookAndFeel (&lookAndFeel);
    bar.setSize (300, 30);
    bar.setVisible (true);
    ASSERT_EQ (bar.getShownValue(), 1.0);

    auto pixels = [&]
    {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
        std::vector<juce::uint32> argb;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                argb.push_back (image.getPixelAt (x, y).getARGB());
        return argb;
    };
    const auto first = pixels();
    for (int i = 0; i < 4; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // past the stripes' 15 ms step
        EXPECT_EQ (pixels(), first) << "paint " << i + 2;
    }
    bar.setLookAndFeel (nullptr);
}
