// JUCE's X11 classes are declared in its module header only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Written against JUCE 7.0.5's internal Linux event loop and X11 classes,
// which JUCE may change in any release: check it again before moving on.
#if JUCE_LINUX
 #if JUCE_MAJOR_VERSION != 7 || JUCE_MINOR_VERSION != 0 || JUCE_BUILDNUMBER != 5
  #error "QueuedWindowEvents uses JUCE 7.0.5 internals: check it against this JUCE version, then change this guard"
 #endif
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

QueuedWindowEvents::QueuedWindowEvents (juce::Component& window_)
    : juce::ComponentMovementWatcher (&window_),
      window (window_)
{
    attachTo (window.getPeer());
}

QueuedWindowEvents::~QueuedWindowEvents()
{
    attachTo (nullptr);
}

void QueuedWindowEvents::componentPeerChanged()
{
    attachTo (window.getPeer());
}

void QueuedWindowEvents::attachTo (juce::ComponentPeer* peer)
{
#if JUCE_LINUX
    // A peer that has gone took its listeners with it.
    if (attached != nullptr && juce::ComponentPeer::isValidPeer (attached))
        attached->removeVBlankListener (this);

    attached = peer;
    if (attached != nullptr)
        attached->addVBlankListener (this);
#else
    juce::ignoreUnused (peer);
#endif
}

int QueuedWindowEvents::waiting()
{
#if JUCE_LINUX
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready only counts what Xlib holds: no request to the server.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
#else
    return 0;
#endif
}

int QueuedWindowEvents::deliver()
{
    const int queued = waiting();

#if JUCE_LINUX
    // The same callback that runs when the socket is readable: it reads
    // every queued event.
    if (queued > 0)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
            juce::X11Symbols::getInstance()->xConnectionNumber (display));
    }
#endif

    return queued;
}
