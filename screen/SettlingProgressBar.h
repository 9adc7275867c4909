#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's progress bar, drawn by the look-and-feel exactly as JUCE draws it,
    that works only while the value it shows moves.

    JUCE's own bar runs a 30 ms timer for as long as it is visible, and at
    100 % repaints on every tick to turn its stripes, so a window that waits
    for the user keeps the processor busy. This one catches up with the value
    in the same 30 ms steps (and the same glide) after valueChanged(), and
    stops once it shows the value. At 100 % it draws a full bar, the same at
    every paint, where JUCE's look-and-feel draws stripes placed by the
    clock. */
class SettlingProgressBar final : public juce::ProgressBar
{
public:
    /** progress: the value to show, 0 to 1, read on the message thread. */
    explicit SettlingProgressBar (double& progress);

    /** Call on the message thread after the value has changed. */
    void valueChanged();

    double getShownValue() const noexcept { return shown; }
    bool isCatchingUp() const noexcept { return stepper.isTimerRunning(); }

protected:
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    void step();

    struct Stepper final : juce::Timer
    {
        explicit Stepper (SettlingProgressBar& bar) : owner (bar) {}
        void timerCallback() override { owner.step(); }
        SettlingProgressBar& owner;
    };

    double& progress;
    double shown;
    juce::uint32 lastStep = 0;
    Stepper stepper { *this };

    JUCE_DECLARE_NON_COPYABLE (SettlingProgressBar)
};
