// A window that is asked to close while the program waits for a reply from
// the X server: the request is read with the reply and lands in Xlib's queue,
// where nothing more arrives to announce it. It must still be answered.

#include <gtest/gtest.h> // before the X headers, whose macros it cannot take

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/QueuedWindowEvents.h"
#include "support/MessageLoop.h"
#include "support/X11Desktop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct CountingWindow final : juce::DocumentWindow
{
    CountingWindow() : juce::DocumentWindow ("Queued events", juce::Colours::white, juce::DocumentWindow::closeButton)
    {
        setSize (300, 200);
        setVisible (true);
    }
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};

/** What a repaint's sync or a pointer query does on JUCE's connection. */
void waitForAReplyAsJuceDoes()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (QueuedWindowEvents, ACloseRequestReadAlongWithAReplyIsAnswered)
{
    X11Desktop desktop;
    CountingWindow window;
    pumpMessages (100);

    QueuedWindowEvents queuedWindowEvents (window);

    desktop.requestClose ((unsigned long) window.getWindowHandle());
    desktop.sync(); // the request now waits on the program's connection
    waitForAReplyAsJuceDoes();

    EXPECT_TRUE (pumpUntil ([&] { return window.closeRequests == 1; }, 2000))
        << "the close request was not answered within 2 s";
    // Events can reach the queue again with the next reply; the window's
    // refresh callback empties it by itself within a few of its ticks.
    EXPECT_TRUE (pumpUntil ([] { return QueuedWindowEvents::waiting() == 0; }, 1000)) << "events were left waiting";
}
