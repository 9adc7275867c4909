#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** On Linux, hands the window system's events that wait unseen in Xlib's
    queue to JUCE's event loop.

    JUCE reads X events when the X connection's socket becomes readable. Calls
    that wait for a reply from the X server (a repaint's sync, a pointer query)
    read any events that arrive meanwhile into Xlib's own queue, where the
    socket no longer shows them: they then wait until some later event makes it
    readable again. On an idle desktop that can be seconds, and a close request
    or a click stays unanswered for that long (a window manager's close button
    sends no further events to the window).

    This looks at the queue on each of the window's display refresh callbacks,
    which JUCE's window runs anyway (at the display's rate, or 100 Hz), so it
    adds no wake-up of its own. Elsewhere it does nothing. */
class QueuedWindowEvents final : private juce::ComponentMovementWatcher,
                                 private juce::ComponentPeer::VBlankListener
{
public:
    explicit QueuedWindowEvents (juce::Component& window);
    ~QueuedWindowEvents() override;

    /** Lets JUCE read the events that wait in the queue; returns how many waited. */
    static int deliver();

    /** How many events wait in the queue now; reads nothing. */
    static int waiting();

private:
    void componentPeerChanged() override;
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}
    void onVBlank() override { deliver(); }

    void attachTo (juce::ComponentPeer* peer);

    juce::Component& window;
    juce::ComponentPeer* attached = nullptr;

    JUCE_DECLARE_NON_COPYABLE (QueuedWindowEvents)
};
