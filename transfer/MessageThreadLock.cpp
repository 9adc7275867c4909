#include "transfer/MessageThreadLock.h"

bool MessageThreadLock::enter (juce::Thread* worker)
{
    // As JUCE's MessageManagerLock waits: an abort (the worker asked to
    // exit, or a spurious one) ends one try, and the worker tries again
    // unless it is to exit.
    if (worker != nullptr)
        worker->addListener (this);

    bool gained = false;
    while (! gained && (worker == nullptr || ! worker->threadShouldExit()))
        gained = lock.tryEnter();

    if (worker != nullptr)
    {
        worker->removeListener (this);
        if (gained && worker->threadShouldExit())
        {
            lock.exit();
            gained = false;
        }
    }
    return gained;
}

void MessageThreadLock::exit()
{
    lock.exit();
}
