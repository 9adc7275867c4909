#pragma once

#include <juce_events/juce_events.h>

/** Counts the change messages a broadcaster delivers to its listeners. */
class ChangeCounter final : public juce::ChangeListener
{
public:
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }

    int calls = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};
