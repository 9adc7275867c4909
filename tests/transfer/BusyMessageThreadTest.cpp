// A run while the message thread is held up for stretches of a few hundred
// milliseconds, as when the user drags a window: the transfer needs that
// thread between messages, so gaps may grow, but none may shrink below the
// 40 ms from the start of one send to the next, and every message still goes
// out once, in order.

#include "transfer/SysexFixtures.h"
#include "transfer/TransferFixture.h"

#include <thread>

using BusyMessageThread = TransferFixture;

TEST_F (BusyMessageThread, GapsOnlyGrowAndEveryMessageGoesOutOnce)
{
    useImage (sysexImage (std::vector<int> (30, 24)));
    protocol->startTransfer();

    int busyStretches = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (protocol->isThreadRunning() && std::chrono::steady_clock::now() < end)
    {
        pumpMessages (60);
        std::this_thread::sleep_for (std::chrono::milliseconds (busyStretches % 2 == 0 ? 300 : 150));
        ++busyStretches;
    }
    ASSERT_TRUE (runToEnd());

    const auto sent = device.sent();
    EXPECT_EQ (everythingSent(), imageBytes) << "every message once, in order, unchanged";
    ASSERT_EQ (sent.size(), 30u);

    double largestGap = 0;
    for (std::size_t i = 1; i < sent.size(); ++i)
        largestGap =
            std::max (largestGap, std::chrono::duration<double, std::milli> (sent[i].at - sent[i - 1].at).count());
    EXPECT_TRUE (pacedStartToStart ([] (std::size_t) { return 40; }));
    EXPECT_GE (largestGap, 140.0) << "the busy stretches did hold the transfer up";
    EXPECT_GE (busyStretches, 3);
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
}
