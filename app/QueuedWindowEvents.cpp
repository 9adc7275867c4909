// JUCE's X11 classes are declared in its module header only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

QueuedWindowEvents::QueuedWindowEvents()
{
   #if JUCE_LINUX
    startTimer (50);
   #endif
}

QueuedWindowEvents::~QueuedWindowEvents() = default;

int QueuedWindowEvents::deliver()
{
   #if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;

    auto& x = *juce::X11Symbols::getInstance();
    int waiting;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready only counts what Xlib holds: no request to the server.
        waiting = x.xEventsQueued (display, QueuedAlready);
    }

    // The same callback that runs when the socket is readable: it reads
    // every queued event.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x.xConnectionNumber (display));

    return waiting;
   #else
    return 0;
   #endif
}

void QueuedWindowEvents::timerCallback()
{
    deliver();
}
