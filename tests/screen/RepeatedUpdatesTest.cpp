// One screen, three updates back to back, as a pedal owner who updates
// several pedals in a row would do them: each run sends the whole image from
// its first message, the bar and the status line start again from the
// beginning, and the program holds no more memory after a run than before it.

#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "screen/ContentComp.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "transfer/FirmwareImageClass.h"
#include "transfer/SysexFixtures.h"

#include <gtest/gtest.h>

TEST (RepeatedUpdates, ThreeRunsOnOneScreenEachSendTheWholeImageAndStartAfresh)
{
    const auto image = sysexImage ({ 5, 40, 2, 17, 9, 120, 3, 64 });
    const auto expected = sysexMessages (image);

    FakeMidiDevices devices { { "A", "B" } };
    auto screen = std::make_unique<ContentComp> ("", devices);
    screen->setSize (642, 366);
    screen->firmwareImage->data = image.data();
    screen->firmwareImage->size = (juce::uint32) image.size();
    static_cast<MidiInterfaceClass*> (screen->deviceInterface.get())->getOutputSelector()->setSelectedId (2);
    pumpMessages();

    std::vector<long long> liveAfterRun;
    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));

        // The first message is held at the device, so that the screen can be
        // seen between the click and the first message, however fast the
        // transfer thread gets there.
        ASSERT_TRUE (screen->updateButton->isEnabled());
        devices.holdSends();
        screen->updateButton->triggerClick();
        const bool atFirstMessage = pumpUntil ([&] { return devices.sendsWaiting() == 1; });
        pumpMessages (0);
        EXPECT_TRUE (atFirstMessage);
        EXPECT_EQ (screen->progressValue, 0.0) << "the bar starts again from 0";
        EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Uploading firmware");
        EXPECT_FALSE (screen->updateButton->isEnabled());
        devices.releaseSends();

        ASSERT_TRUE (pumpUntil ([&] { return ! screen->protocol->isThreadRunning() && screen->progressValue == 1.0; }));
        pumpMessages (50);
        EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
        EXPECT_TRUE (screen->updateButton->isEnabled());

        // Taken out of the fake device's record, so that it holds nothing
        // from run to run.
        EXPECT_EQ (devices.takeSentTo ("B"), expected) << "the whole image, from its first message, once";

        liveAfterRun.push_back (liveAllocations());
    }
    EXPECT_TRUE (devices.sentTo ("A").empty());

    // The first run may set up what lasts (JUCE's caches, the thread's
    // name); after that, a run must leave nothing behind.
    EXPECT_LE (liveAfterRun[2], liveAfterRun[1])
        << "blocks alive after runs 1-3: " << liveAfterRun[0] << ", " << liveAfterRun[1] << ", " << liveAfterRun[2];
    screen.reset();
}
