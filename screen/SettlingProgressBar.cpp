#include "screen/SettlingProgressBar.h"

#include <cmath>

namespace
{
constexpr int stepMs = 30;
constexpr double glidePerMs = 0.0008; // as JUCE's bar
} // namespace

SettlingProgressBar::SettlingProgressBar (double& progress_)
    : juce::ProgressBar (progress_),
      progress (progress_),
      shown (juce::jlimit (0.0, 1.0, progress_))
{
}

void SettlingProgressBar::valueChanged()
{
    if (shown == progress || stepper.isTimerRunning() || ! isVisible())
        return;

    lastStep = juce::Time::getMillisecondCounter();
    stepper.startTimer (stepMs);
}

void SettlingProgressBar::visibilityChanged()
{
    // Not JUCE's: that would start its never-ending timer.
    if (isVisible())
        valueChanged();
    else
        stepper.stopTimer();
}

void SettlingProgressBar::step()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto elapsed = (int) (now - lastStep);
    lastStep = now;

    auto next = progress;
    if (next != shown)
    {
        // Forward within the bar it glides; anything else it shows at once.
        if (shown < next && next >= 0.0 && next < 1.0 && shown >= 0.0 && shown < 1.0)
            next = juce::jmin (shown + glidePerMs * elapsed, next);

        shown = next;
        repaint();
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }

    if (shown == progress)
        stepper.stopTimer();
}

void SettlingProgressBar::paint (juce::Graphics& g)
{
    juce::String text;
    if (shown >= 0.0 && shown <= 1.0)
        text << juce::roundToInt (shown * 100.0) << '%';

    // At 1.0 the look-and-feel draws moving stripes, placed by the clock at
    // each paint: a bar a hair short of full draws full, the same each time.
    const auto drawn = shown >= 1.0 ? std::nextafter (1.0, 0.0) : shown;
    getLookAndFeel().drawProgressBar (g, *this, getWidth(), getHeight(), drawn, text);
}
