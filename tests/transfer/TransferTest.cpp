// What a device receives from the transfer, and when.

#include "transfer/SysexFixtures.h"
#include "transfer/TransferFixture.h"

#include <chrono>

using namespace std::chrono_literals;

namespace
{
std::chrono::duration<double, std::milli> gap (const RecordingInterface::Sent& a, const RecordingInterface::Sent& b)
{
    return b.at - a.at;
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
        EXPECT_FALSE (sent[i].interfaceWasEnabled) << "the device choice is locked while message " << i << " goes out";
        if (i > 0)
        {
            EXPECT_GE (gap (sent[i - 1], sent[i]).count(), 40.0) << "before message " << i;
        }
    }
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

    const auto sent = device.sent();
    ASSERT_EQ (sent.size(), 5u);
    for (std::size_t i = 1; i < sent.size(); ++i)
    {
        const double floor = sent[i - 1].bytes.size() == 9 ? 13.0 : 209.0;
        EXPECT_GE (gap (sent[i - 1], sent[i]).count(), floor) << "after a " << sent[i - 1].bytes.size() << "-byte message";
    }
}

TEST_F (TransferFixture, ExitRequestSeenByTheThreadEndsTheRunWithoutCompleting)
{
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 599, 599, 599, 9 }));
    device.setOnSend ([this] (std::size_t n) {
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
    useImage (sysexImage (std::vector<int> (50, 599)));
    protocol->startTransfer();
    ASSERT_TRUE (pumpUntil ([this] { return device.count() >= 3; }));

    // What the main window's close button does: signal, then block the message thread.
    const auto countAtRequest = device.count();
    const auto start = std::chrono::steady_clock::now();
    protocol->signalThreadShouldExit();
    EXPECT_TRUE (protocol->waitForThreadToExit (5000));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_LT (waited, 1000ms) << "ends within one message's interval, not by the 5 s wait running out";
    EXPECT_LE (device.count(), countAtRequest + 1) << "at most the message already under way";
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
    pumpMessages (200);
    EXPECT_EQ (device.count(), countAfter) << "nothing is sent after the object is gone";
    EXPECT_LT (countAfter, 50u);
}

TEST_F (TransferFixture, StartWhileSendingChangesNothing)
{
    useImage (sysexImage ({ 9, 599, 599, 599, 599, 9 }));
    protocol->startTransfer();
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

    std::vector<juce::String> statusAtSend;
    device.setOnSend ([&] (std::size_t) { statusAtSend.push_back (protocol->getStatusText()); });

    protocol->startTransfer();
    EXPECT_EQ (protocol->getProgress(), 0.0);
    ASSERT_TRUE (runToEnd());

    auto doubled = imageBytes;
    doubled.insert (doubled.end(), imageBytes.begin(), imageBytes.end());
    EXPECT_EQ (everythingSent(), doubled);
    ASSERT_FALSE (statusAtSend.empty());
    EXPECT_EQ (statusAtSend.front(), "Uploading firmware");
    EXPECT_EQ (protocol->getStatusText(), "Update completed");
}

TEST_F (TransferFixture, CompletedAutomaticUpdateAsksTheApplicationToQuitOnce)
{
    autoUpdate = true;
    useImage (sysexImage ({ 9, 599, 9 }));
    protocol->startTransfer();
    ASSERT_TRUE (runToEnd());
    EXPECT_EQ (quitRequests, 1);
}

namespace
{
struct DamagedImage
{
    const char* name;
    std::vector<unsigned char> bytes;
};

void PrintTo (const DamagedImage& image, std::ostream* out) { *out << image.name; }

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

    EXPECT_EQ (device.count(), 0u);
    EXPECT_EQ (protocol->getStatusText(), "Firmware image is damaged");
    EXPECT_TRUE (device.isEnabled()) << "the user can choose again";
    EXPECT_EQ (quitRequests, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DamagedImageTransfer,
    ::testing::Values (DamagedImage { "NoF7BeforeTheEnd", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03 } },
                       DamagedImage { "StatusByteInsideAMessage", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x90, 0xF7 } },
                       DamagedImage { "MessageNotStartingWithF0", { 0xF0, 0x01, 0xF7, 0x05, 0xF0, 0x02, 0xF7 } },
                       DamagedImage { "Empty", {} }),
    [] (const auto& info) { return std::string (info.param.name); });
