#include "transfer/ProgressClass.h"

void ProgressClass::setProgress (double newProgress)
{
    // roundToInt takes an exact half to the even neighbour: 0.125 -> 0.12.
    const double rounded = juce::roundToInt (newProgress * 100.0) / 100.0;

    {
        const juce::ScopedLock sl (valueLock);
        if (rounded == progress)
            return;
        progress = rounded;
    }

    // The change message is asynchronous anyway; the lock is there so that a
    // run never gets ahead of the screen by more than one message. It gives up,
    // without notifying, once the calling thread is asked to exit, so that a
    // transfer thread never waits on a message thread that is waiting for it.
    if (notifyLock.enter (juce::Thread::getCurrentThread()))
    {
        sendChangeMessage();
        notifyLock.exit();
    }
}

double ProgressClass::getProgress() const
{
    const juce::ScopedLock sl (valueLock);
    return progress;
}

void ProgressClass::setStatusText (juce::String newText)
{
    {
        const juce::ScopedLock sl (valueLock);
        if (newText == statusText)
            return;
        statusText = std::move (newText);
    }
    sendChangeMessage();
}

juce::String ProgressClass::getStatusText() const
{
    const juce::ScopedLock sl (valueLock);
    return statusText;
}
