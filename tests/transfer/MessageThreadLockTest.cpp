// The message-manager lock as the transfer thread takes it, hundreds of times
// a run: each time the message thread stands still, and a worker asked to
// exit stops waiting for a message thread that waits for it.

#include "support/MessageLoop.h"
#include "transfer/MessageThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
class Worker final : public juce::Thread
{
public:
    explicit Worker (std::function<void (Worker&)> body) : juce::Thread ("worker"), work (std::move (body)) {}
    ~Worker() override { stopThread (5000); }
    void run() override { work (*this); }

    MessageThreadLock lock;

private:
    std::function<void (Worker&)> work;
};

TEST (MessageThreadLock, EachTurnHoldsTheMessageThreadStill)
{
    constexpr int turns = 300;
    std::atomic<bool> inside { false };
    std::atomic<int> taken { 0 }, seenInside { 0 }, callbacks { 0 };
    Worker worker ([&] (Worker& self)
                   {
                       for (int i = 0; i < turns && ! self.threadShouldExit(); ++i)
                       {
                           if (! self.lock.enter (&self))
                               return;
                           inside = true;
                           juce::Thread::sleep (i % 3); // the message thread stays still meanwhile
                           inside = false;
                           self.lock.exit();
                           ++taken;
                       }
                   });

    // Messages keep arriving while the worker takes its turns.
    std::function<void()> tick = [&]
    {
        ++callbacks;
        if (inside)
            ++seenInside;
        if (taken < turns)
            juce::MessageManager::callAsync (tick);
    };
    juce::MessageManager::callAsync (tick);
    worker.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return taken == turns; }, 60000)) << taken << " turns taken";
    EXPECT_EQ (seenInside, 0) << "a message ran while the worker held the lock";
    EXPECT_GT (callbacks, 0);
}

TEST (MessageThreadLock, AWorkerAskedToExitStopsWaitingForTheMessageThread)
{
    std::atomic<int> result { -1 };
    Worker worker ([&] (Worker& self) { result = self.lock.enter (&self) ? 1 : 0; });
    worker.startThread();
    juce::Thread::sleep (100); // the message thread does not answer: it is busy here
    EXPECT_EQ (result, -1) << "still waiting";
    EXPECT_TRUE (worker.stopThread (2000)) << "the wait ended when the worker was asked to exit";
    EXPECT_EQ (result, 0);
    pumpMessages (50); // the request the worker left behind finds its lock alive
}
} // namespace
