#pragma once

#include "transfer/MessageThreadLock.h"

#include <juce_events/juce_events.h>

/** How far a transfer has got and what it is doing. Listeners hear of every
    change, asynchronously on the message thread, and read the values back
    through the getters. Safe to set from the transfer thread. */
class ProgressClass : public juce::ChangeBroadcaster
{
public:
    ProgressClass() = default;
    ~ProgressClass() override = default;

    /** Stores the fraction rounded to hundredths; notifies only when the
        rounded value changes. */
    void setProgress (double newProgress);
    double getProgress() const;

    /** Stores the text; notifies only when it differs from the stored one. */
    void setStatusText (juce::String newText);
    juce::String getStatusText() const;

private:
    juce::String statusText; // guarded by valueLock
    double progress = 0.0;   // guarded by valueLock; always k / 100
    juce::CriticalSection valueLock;
    MessageThreadLock notifyLock; // taken by one setting thread at a time

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressClass)
};
