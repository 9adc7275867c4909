#pragma once

#include <juce_events/juce_events.h>

/** On Linux, hands the window system's events that wait unseen in Xlib's
    queue to JUCE's event loop.

    JUCE reads X events when the X connection's socket becomes readable. Calls
    that wait for a reply from the X server (a repaint's sync, a pointer query)
    read any events that arrive meanwhile into Xlib's own queue, where the
    socket no longer shows them: they then wait until some later event makes it
    readable again. On an idle desktop that can be seconds, and a close request
    or a click stays unanswered for that long (a window manager's close button
    sends no further events to the window). This looks at the queue every 50 ms
    and lets JUCE read what is there. Elsewhere it does nothing. */
class QueuedWindowEvents final : private juce::Timer
{
public:
    QueuedWindowEvents();
    ~QueuedWindowEvents() override;

    /** Lets JUCE read the events that wait in the queue; returns how many waited. */
    static int deliver();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedWindowEvents)
};
