#pragma once

#include <juce_events/juce_events.h>

/** The message-manager lock, for a worker thread that takes it again and
    again (the transfer thread, before each message and at each step of the
    progress).

    JUCE 7.0.5's MessageManagerLock is meant to live on the worker's stack,
    but the message thread grants it in two steps (it marks the lock as
    gained, then signals the event the worker waits on), and a worker that
    sees the first step goes on at once: it may use the lock, let go of it
    and destroy it before the message thread has sent the signal, which then
    lands on freed memory. Under load that ends the program now and then
    (SIGSEGV, or SIGABRT from a std::mutex that reports EINVAL; JUCE fixed it
    in 7.0.6). This lock is one object that lives as long as its owner, so
    that a late signal always finds it. */
class MessageThreadLock final : private juce::Thread::Listener
{
public:
    MessageThreadLock() = default;
    ~MessageThreadLock() override = default;

    /** Takes the lock for the calling thread, waiting for the message thread
        as long as it takes; gives up (false) once worker, when there is
        one, is asked to exit, so that a worker never waits on a message
        thread that waits for it. One thread at a time. */
    bool enter (juce::Thread* worker);

    /** Lets go of a lock that enter gained. */
    void exit();

private:
    void exitSignalSent() override { lock.abort(); }

    juce::MessageManager::Lock lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadLock)
};
