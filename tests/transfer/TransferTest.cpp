// What a device receives from the transfer, and when.

#include "transfer/SysexFixtures.h"
#include "transfer/TransferFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// The interval of fixed pacing, in the form pacedStartToStart asks for; the previous message's
// length plays no part in it.
int fixed40ms (std::size_t)
{
    return 40;
}
} // namespace

TEST_F (TransferFixture, SendsEveryMessageWholeInOrderAtLeast40msApart)
{
    useImage (sysexImage ({ 9, 599, 9, 599, 9, 9 }));
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());

    const auto sent = device.sent();
    ASSERT_EQ (sent.size(), 6u);
    EXPECT_EQ (everythingSent(), imageBytes);
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].bytes.front(), 0xF0);
        EXPECT_EQ (sent[i].bytes.back(), 0xF7);
        // The flag was noted inside sendData, so it shows the state during the send and not after
        // the run, when the device is enabled again.
        EXPECT_FALSE (sent[i].interfaceWasEnabled) << "the device choice is locked while message " << i << " goes out";
    }
    EXPECT_TRUE (pacedStartToStart (fixed40ms));
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
    EXPECT_EQ (protocol->getProgress(), 1.0);
    EXPECT_TRUE (device.isEnabled());
    EXPECT_EQ (quitRequests, 0) << "not in automatic mode";
}

TEST_F (TransferFixture, LengthPacingWaitsAThirdOfTheLengthPlus10ms)
{
    useImage (sysexImage ({ 9, 599, 9, 599, 9 }), false);
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());

    ASSERT_EQ (device.count(), 5u);
    // The division drops the remainder: 9 / 3 + 10 = 13 ms after a short message, 599 / 3 + 10 =
    // 199 + 10 = 209 ms after a long one. The lengths alternate so that an interval taken from the
    // next message instead of the previous one would fail.
    EXPECT_TRUE (pacedStartToStart ([] (std::size_t previousLength) { return previousLength == 9 ? 13 : 209; }));
}

TEST_F (TransferFixture, ASendsOwnTimeCountsTowardsTheInterval)
{
    // A device that takes 30 ms over each message: the next one still starts
    // 40 ms after the previous one started, not 40 ms after it ended.
    useImage (sysexImage ({ 9, 599, 599, 9 }));
    // The hook runs inside sendData, after the handover time was taken, so the sleep lengthens the
    // send without moving its recorded start. An interval counted from the end of the send would
    // put its start about 30 ms after that handover, which pacedStartToStart rejects.
    device.setOnSend ([] (std::size_t) { std::this_thread::sleep_for (30ms); });
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());

    ASSERT_EQ (device.count(), 4u);
    EXPECT_TRUE (pacedStartToStart (fixed40ms));
}

TEST_F (TransferFixture, ExitRequestSeenByTheThreadEndsTheRunWithoutCompleting)
{
    // Automatic mode is on so that the zero quit requests at the end say something: a completed
    // run would have asked once.
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 599, 599, 599, 9 }));
    device.setOnSend (
        [this] (std::size_t n)
        {
            // The hook runs on the sending thread, so the exit request is in place before the
            // third send returns. That makes the count of exactly 3 certain rather than a matter
            // of timing.
            if (n == 3)
                protocol->signalThreadShouldExit();
        });

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (5000));

    EXPECT_EQ (device.count(), 3u) << "nothing is sent once the request has been seen";
    EXPECT_EQ (protocol->getStatusText(), "Uploading firmware");
    EXPECT_FALSE (device.isEnabled()) << "a stopped run leaves the device choice as it was during the run";
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (TransferFixture, CloseRequestFromTheMessageThreadEndsTheRunWithinOneInterval)
{
    autoUpdate = true;
    // Fifty messages at 40 ms take about 2 s, so the run is far from its end when the request
    // comes after the third.
    useImage (sysexImage (std::vector<int> (50, 599)));
    protocol->startTransfer();
    ASSERT_TRUE (pumpUntil ([this] { return device.count() >= 3; }));

    // What the main window's close button does: signal, then block the message thread.
    const auto countAtRequest = device.count();
    const auto start = std::chrono::steady_clock::now();
    protocol->signalThreadShouldExit();
    // This call blocks the message thread, which the transfer needs between messages. The exit
    // request must therefore also end a wait for that thread; otherwise both sides would stand
    // still until the 5 s are over.
    EXPECT_TRUE (protocol->waitForThreadToExit (5000));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_LT (waited, 1000ms) << "ends within one message's interval, not by the 5 s wait running out";
    EXPECT_LE (device.count(), countAtRequest + 1) << "at most the message already under way";
    // Lets through whatever the stopped run may have left in the message queue; the status must
    // still not change to completed.
    pumpMessages (100);
    EXPECT_EQ (protocol->getStatusText(), "Uploading firmware");
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (TransferFixture, DestroyingTheTransferMidRunStopsItsThreadFirst)
{
    useImage (sysexImage (std::vector<int> (50, 599)));
    protocol->startTransfer();
    ASSERT_TRUE (pumpUntil ([this] { return device.count() >= 3; }));

    const auto start = std::chrono::steady_clock::now();
    protocol.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, 1000ms);

    const auto countAfter = device.count();
    // 200 ms is room for about five more messages at 40 ms, so a thread that had outlived the
    // object would show in the count.
    pumpMessages (200);
    EXPECT_EQ (device.count(), countAfter) << "nothing is sent after the object is gone";
    // Shows that the run was really cut short and had not simply finished before the reset.
    EXPECT_LT (countAfter, 50u);
}

TEST_F (TransferFixture, DestroyingItDuringASlowSendWaitsForTheSendToEnd)
{
    // A send that takes 2.5 s, within what the device allows for it: the
    // thread is waited for rather than ended by force in the middle of it.
    useImage (sysexImage ({ 20, 20, 20 }));
    // The recorder reports this as the longest a send may take. The hook below stays under it with
    // 2.5 s, so the destructor has to allow for the device's own limit and not just for a pacing
    // interval.
    device.longestSend = 3000;
    // The hook holds references to these locals, so the sending thread must have ended before they
    // go out of scope; the reset inside the test body sees to that.
    std::atomic<bool> inSend { false }, sendEnded { false };
    device.setOnSend (
        [&] (std::size_t n)
        {
            if (n != 1)
                return;
            inSend = true;
            std::this_thread::sleep_for (2500ms);
            sendEnded = true;
        });
    protocol->startTransfer();
    ASSERT_TRUE (pumpUntil ([&] { return inSend.load(); }));

    protocol.reset();
    EXPECT_TRUE (sendEnded) << "the send ran to its end";
    // The second message is not begun, although the first send ended normally while the destructor
    // was waiting.
    EXPECT_EQ (device.count(), 1u);
}

TEST_F (TransferFixture, StartWhileSendingChangesNothing)
{
    useImage (sysexImage ({ 9, 599, 599, 599, 599, 9 }));
    protocol->startTransfer();
    // With two messages already out, a restart would repeat the image's beginning in the recorded
    // bytes, and a second run alongside would add to them.
    ASSERT_TRUE (pumpUntil ([this] { return device.count() >= 2; }));

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());

    EXPECT_EQ (everythingSent(), imageBytes) << "one run, neither restarted nor doubled";
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
}

TEST_F (TransferFixture, StartAfterACompletedRunSendsTheImageAgainFromTheFirstMessage)
{
    useImage (sysexImage ({ 9, 599, 599, 9 }));
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());
    ASSERT_EQ (protocol->getProgress(), 1.0);

    // Filled on the sending thread without a lock, and read here only after runToEnd has seen that
    // thread end.
    std::vector<juce::String> statusAtSend;
    // Set between the two runs, so the first entry belongs to the second run's first message and
    // shows that the old completed status was replaced before anything was sent.
    device.setOnSend ([&] (std::size_t) { statusAtSend.push_back (protocol->getStatusText()); });

    protocol->startTransfer();
    // No messages have been pumped since the start, so startTransfer itself must put the progress
    // back to zero.
    EXPECT_EQ (protocol->getProgress(), 0.0);
    ASSERT_TRUE (runToEnd());

    auto doubled = imageBytes;
    doubled.insert (doubled.end(), imageBytes.begin(), imageBytes.end());
    EXPECT_EQ (everythingSent(), doubled);
    ASSERT_FALSE (statusAtSend.empty());
    EXPECT_EQ (statusAtSend.front(), "Uploading firmware");
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
}

TEST_F (TransferFixture, CompletedAutomaticUpdateAsksTheApplicationToQuitOnceAndStartsNothingAfter)
{
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 9 }));
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());
    EXPECT_EQ (quitRequests, 1);
    EXPECT_TRUE (protocol->hasAskedToQuit());
    EXPECT_FALSE (protocol->isRunUnderWay());

    protocol->startTransfer(); // a click that got in before the quit
    EXPECT_FALSE (protocol->isThreadRunning());
    EXPECT_EQ (device.count(), 3u);
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
}

namespace
{
struct DamagedImage
{
    const char* name;
    std::vector<unsigned char> bytes;
};

void PrintTo (const DamagedImage& image, std::ostream* out)
{
    *out << image.name;
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DamagedImageTransfer : public TransferFixture,
                             public ::testing::WithParamInterface<DamagedImage>
{
};
} // namespace

TEST_P (DamagedImageTransfer, SendsNothingAndSaysSo)
{
    autoUpdate = true;
    // An exact-size heap copy, so that a read past the end shows up under AddressSanitizer.
    useImage (GetParam().bytes);
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (5000));

    // Three of the images begin with the intact message F0 01 F7. A count of zero therefore means
    // that the whole image is checked before the first send, not message by message along the way.
    EXPECT_EQ (device.count(), 0u);
    EXPECT_EQ (protocol->getStatusText(), "Firmware image is damaged");
    EXPECT_TRUE (device.isEnabled()) << "the user can choose again";
    EXPECT_EQ (quitRequests, 0);
}

// In the second row 0x90 has its top bit set, which SysEx data bytes may not have; in the third,
// 0x05 stands between one message's F7 and the next F0.
INSTANTIATE_TEST_SUITE_P (
    Cases, DamagedImageTransfer,
    ::testing::Values (DamagedImage { "NoF7BeforeTheEnd", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03 } },
                       DamagedImage { "StatusByteInsideAMessage", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x90, 0xF7 } },
                       DamagedImage { "MessageNotStartingWithF0", { 0xF0, 0x01, 0xF7, 0x05, 0xF0, 0x02, 0xF7 } },
                       DamagedImage { "Empty", {} }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// One failure: which send goes wrong, how, and the status text the user must then see. The name
// also becomes part of the test's name.
struct FailedSend
{
    const char* name;
    std::size_t failingSend; // counted from 1, of 6
    InterfaceBaseClass::SendOutcome outcome;
    const char* status;
};

void PrintTo (const FailedSend& c, std::ostream* out)
{
    *out << c.name;
}

class FailedSendTransfer : public TransferFixture,
                           public ::testing::WithParamInterface<FailedSend>
{
};
} // namespace

TEST_P (FailedSendTransfer, StopsThereAndNeverReportsCompletion)
{
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 599, 599, 599, 9 }));
    device.failFrom (GetParam().failingSend, GetParam().outcome);

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (5000));
    pumpMessages();

    // The recorder keeps nothing of a failing send, so a failure at send 4 leaves three messages.
    const auto delivered = GetParam().failingSend - 1;
    EXPECT_EQ (device.sendCalls(), GetParam().failingSend) << "nothing is tried after the failed send";
    const auto sent = device.sent();
    ASSERT_EQ (sent.size(), delivered);
    std::size_t bytesDelivered = 0;
    for (auto& m : sent)
        bytesDelivered += m.bytes.size();
    // The image has 2414 bytes. A failure at send 4 leaves 9 + 599 + 599 = 1207 delivered, which
    // is 0.5. A failure at send 6 leaves 2405, which rounds to 1.0, so a full bar alone does not
    // mean a completed run.
    EXPECT_EQ (protocol->getProgress(),
               juce::roundToInt (100.0 * (double) bytesDelivered / (double) imageBytes.size()) / 100.0)
        << "the bar stays where the last delivered message put it";

    EXPECT_EQ (protocol->getStatusText(), GetParam().status);
    EXPECT_FALSE (protocol->hasCompletedARun());
    EXPECT_FALSE (protocol->isUsingDevice());
    EXPECT_TRUE (device.isEnabled()) << "the user can choose again";
    EXPECT_EQ (quitRequests, 0) << "an automatic update that failed does not end the program";
}

// The outcome sentThenGone fails the run at message 5 of 6, because one message is still missing;
// at the last message it counts as success, which the next test covers. The outcome disturbed
// fails the run even at the last message.
INSTANTIATE_TEST_SUITE_P (
    Cases, FailedSendTransfer,
    ::testing::Values (
        FailedSend { "FirstMessage", 1, InterfaceBaseClass::notSent, BasicSysexProtocolClass::failedStatus },
        FailedSend { "MidRun", 4, InterfaceBaseClass::notSent, BasicSysexProtocolClass::failedStatus },
        FailedSend { "LastMessage", 6, InterfaceBaseClass::notSent, BasicSysexProtocolClass::failedStatus },
        FailedSend { "DeviceStuckMidRun", 3, InterfaceBaseClass::deviceStuck, BasicSysexProtocolClass::stuckStatus },
        FailedSend { "DeviceStuckAtTheLastMessage", 6, InterfaceBaseClass::deviceStuck,
                     BasicSysexProtocolClass::stuckStatus },
        FailedSend { "DeviceLeftBeforeTheLastMessage", 5, InterfaceBaseClass::sentThenGone,
                     BasicSysexProtocolClass::failedStatus },
        FailedSend { "OtherDataReachedTheDevice", 3, InterfaceBaseClass::disturbed,
                     BasicSysexProtocolClass::disturbedStatus },
        FailedSend { "OtherDataReachedTheDeviceWithTheLastMessage", 6, InterfaceBaseClass::disturbed,
                     BasicSysexProtocolClass::disturbedStatus }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TransferFixture, APedalThatLeavesOnceItHasTheLastMessageIsUpdated)
{
    // It restarts the moment it has the last message, before the send has
    // seen it take that message.
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 599, 9 }));
    device.failFrom (4, InterfaceBaseClass::sentThenGone);

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (5000));

    EXPECT_EQ (protocol->getStatusText(), "Update completed");
    EXPECT_TRUE (protocol->hasCompletedARun());
    // The recorder did not store the fourth message, yet the run counts it as delivered: 1.0 here
    // stands for the whole image.
    EXPECT_EQ (protocol->getProgress(), 1.0);
    EXPECT_EQ (quitRequests, 1);
}

TEST_F (TransferFixture, ACloseRightAfterTheLastMessageStillCountsAsCompleted)
{
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 599, 9 }));
    device.setOnSend (
        [this] (std::size_t n)
        {
            // The request arrives while the fourth send is still under way, so the run finds the
            // exit flag set before it can note its completion. It must note it all the same, and
            // leave out only the quit request.
            if (n == 4)
                protocol->signalThreadShouldExit(); // the close button, while the last message goes out
        });

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (5000));

    EXPECT_EQ (everythingSent(), imageBytes);
    EXPECT_TRUE (protocol->hasCompletedARun()) << "the device has the whole image: an installer must hear so";
    EXPECT_EQ (quitRequests, 0) << "the program is closing anyway";
}

// Built without the fixture, to keep each deadline across two runs. The image, the device and the
// lists are declared before the protocol, so they outlive it and its thread.
TEST (TransferPacing, AStartRightAfterTheLastMessageBeginsANewRunOneIntervalLater)
{
    const auto imageBytes = sysexImage ({ 9, 599, 599, 9 });
    FirmwareImageClass image;
    image.data = imageBytes.data();
    image.size = (juce::uint32) imageBytes.size();
    image.fixedPacing = 1;
    RecordingInterface device;

    // Waits as the program does, and notes each deadline.
    std::atomic<int> waits { 0 };
    // Written by the sending thread without a lock, so it is read only once the second run's
    // thread has ended. The count beside it is atomic because it is checked while the first run
    // may still be alive.
    std::vector<BasicSysexProtocolClass::Clock::time_point> deadlines;
    BasicSysexProtocolClass protocol (
        &device, &image, [] {},
        [&] (BasicSysexProtocolClass::Clock::time_point deadline)
        {
            ++waits;
            deadlines.push_back (deadline);
            BasicSysexProtocolClass::waitUntil (deadline);
        });

    protocol.startTransfer();
    ASSERT_TRUE (pumpUntil ([&] { return device.count() == 4; }));

    // The last message has gone out; the run has not finished reporting,
    // since it needs this (message) thread for that.
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Sleeps instead of pumping, so that the first run stays held up in its final report. The loop
    // is needed because the device counts the fourth message before its send has returned.
    while (protocol.isUsingDevice() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (1ms);
    ASSERT_FALSE (protocol.isUsingDevice());
    EXPECT_TRUE (protocol.hasCompletedARun()) << "completed as soon as the last message has gone out";
    EXPECT_EQ (waits, 4) << "one wait before each message, none after the last";

    // The first run's thread may still be waiting to report, yet this start must not be ignored
    // like one made during sending: the device is already free.
    protocol.startTransfer();
    EXPECT_FALSE (protocol.hasCompletedARun());
    EXPECT_EQ (protocol.getProgress(), 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return ! protocol.isThreadRunning(); }));

    const auto sent = device.sent();
    ASSERT_EQ (sent.size(), 8u) << "the whole image again, from its first message";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (sent[i + 4].bytes, sent[i].bytes);
    // Entry 4 is the fifth wait, the one before the new run's first message. Taking off the 40 ms
    // interval gives the moment it was counted from, which must lie no later than the handover of
    // the old run's last message.
    const auto startOfTheLastMessage = deadlines[4] - 40ms; // just before its send
    EXPECT_LE (startOfTheLastMessage, sent[3].at);
    EXPECT_GE (sent[4].at, startOfTheLastMessage + 40ms)
        << "the interval after a run's last message holds for the next run's first";
    EXPECT_EQ (protocol.getStatusText(), "Update completed");
    EXPECT_TRUE (protocol.hasCompletedARun());
}
