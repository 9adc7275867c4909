// The update screen as the pedal owner sees and uses it, over three fake
// MIDI outputs A, B and C.

#include "firmware/FirmwareImageData.h"
#include "help/PlexHelpWindowClass.h"
#include "ports/FakeMidiDevices.h"
#include "ports/HeldOutput.h"
#include "ports/MidiInterfaceClass.h"
#include "ports/windows/WindowsMidiServices.h"
#include "screen/ContentComp.h"
#include "support/AutoUpdateGuard.h"
#include "support/ShownText.h"
#include "support/MessageLoop.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/SysexFixtures.h"

#include <gtest/gtest.h>

namespace
{
// Drives a ContentComp over FakeMidiDevices and checks both what the screen shows and what reached
// the outputs. Tests pick an item or click, run the message loop with pumpMessages or pumpUntil so
// that queued notifications arrive, then read labels, colours and the devices' records. The
// transfer runs on its own thread, so tests find a fixed moment in it by holding sends or by
// waiting for a number of sent messages. Items 1 to 3 of the chooser are A, B and C, and item 4 is
// "(Disconnected)". Tests of a command line drop the fixture's screen before building their own,
// so that two screens never share the devices.
const juce::Colour paleGreen (0xFF7EBF7E);
const juce::Colour paleRed (0xFFFF7E7E);

// Walks the modal components and returns the first that is an alert, or null when none is up. The
// window is not the caller's to delete, and the pointer is good only until that alert is
// dismissed.
juce::AlertWindow* shownAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;
    return nullptr;
}

// Closes alerts one after another. Ending a modal state finishes asynchronously, so the loop pumps
// after each one before it looks for the next.
void dismissAlerts()
{
    while (auto* alert = shownAlert())
    {
        alert->exitModalState (0);
        pumpMessages();
    }
}

class UpdateScreen : public ::testing::Test
{
protected:
    void SetUp() override { create (""); }

    // Alerts go first, while the screen that raised them still exists; the screen then goes while
    // the fake devices it refers to are alive.
    void TearDown() override
    {
        dismissAlerts();
        screen.reset();
    }

    void create (const juce::String& commandLine)
    {
        // The old screen is destroyed before the new one is built. Assigning the new one straight
        // away would construct it while the old one could still have an output open.
        screen.reset();
        screen = std::make_unique<ContentComp> (commandLine, devices);
        screen->setSize (642, 366);
        pumpMessages();
    }

    // The cast is unchecked: it holds as long as ContentComp builds a MidiInterfaceClass for
    // deviceInterface. The reference ends with the screen, so fetch it afresh after create().
    juce::ComboBox& chooser()
    {
        return *static_cast<MidiInterfaceClass*> (screen->deviceInterface.get())->getOutputSelector();
    }

    // A combo box tells its listeners of a new selection asynchronously by default, so without the
    // pump the device would not yet be open when this returns.
    void choose (int itemId)
    {
        chooser().setSelectedId (itemId);
        pumpMessages();
    }

    juce::Colour updateColour() { return screen->updateButton->findColour (juce::TextButton::buttonColourId); }

    /** Eight short messages in place of the built-in image, so that a run takes a moment. */
    void useShortImage()
    {
        // The buffer is filled before its address is taken, because assigning a vector may move
        // its storage. The eight entries are the eight messages that later tests count up to.
        shortImage = sysexImage ({ 9, 64, 64, 64, 64, 64, 64, 9 });
        screen->firmwareImage->data = shortImage.data();
        screen->firmwareImage->size = (juce::uint32) shortImage.size();
    }

    AutoUpdateGuard autoUpdateGuard; // before the screen: it goes after it
    // Members are destroyed in reverse order, so this buffer and the devices outlive the screen,
    // whose firmwareImage may point into the buffer.
    std::vector<unsigned char> shortImage;

    FakeMidiDevices devices { { "A", "B", "C" } };
    std::unique_ptr<ContentComp> screen;
};
} // namespace

TEST_F (UpdateScreen, StartsWithNoDeviceAndTheUpdateButtonPaleRed)
{
    EXPECT_FALSE (screen->updateButton->isEnabled());
    EXPECT_EQ (updateColour(), paleRed);
    EXPECT_EQ (screen->progressValue, 0.0);
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress:");
    EXPECT_EQ (screen->introLabel->getText(),
               "This software updater will update your Vigilon firmware to version 1.0.05 - R706");
    EXPECT_EQ (screen->step1Label->getText(), "STEP1");
    EXPECT_EQ (screen->step2Label->getText(), "STEP2");
    EXPECT_EQ (screen->updateButton->getButtonText(), "update");
    EXPECT_EQ (screen->updateButton->getTooltip(), "click here to update the product");
    EXPECT_EQ (screen->helpButton->getButtonText(), "Help");
    EXPECT_EQ (screen->helpButton->getTooltip(), "click here to get help");
    EXPECT_EQ (screen->progressBar->findColour (juce::ProgressBar::backgroundColourId), juce::Colours::white);
    EXPECT_FALSE (screen->helpWindow->isVisible());
    EXPECT_EQ (screen->firmwareImage->fixedPacing, 1);
    EXPECT_NE (dynamic_cast<juce::LookAndFeel_V3*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    // Child order is also painting order, from back to front. The vectors are compared whole, so
    // an added, missing or moved child fails the test.
    const std::vector<juce::Component*> expectedOrder { screen->deviceInterface.get(), screen->introLabel.get(),
                                                        screen->step1Label.get(),      screen->step2Label.get(),
                                                        screen->updateButton.get(),    screen->progressBar.get(),
                                                        screen->progressLabel.get(),   screen->helpButton.get(),
                                                        screen->adviceLabel.get() };
    std::vector<juce::Component*> children (screen->getChildren().begin(), screen->getChildren().end());
    EXPECT_EQ (children, expectedOrder);
}

TEST_F (UpdateScreen, ChoosingADeviceTurnsTheButtonGreenAndDisconnectedTurnsItRed)
{
    choose (2);
    EXPECT_TRUE (screen->updateButton->isEnabled());
    EXPECT_EQ (updateColour(), paleGreen);

    // Three outputs, so item 4 is "(Disconnected)".
    choose (4);
    EXPECT_FALSE (screen->updateButton->isEnabled());
    EXPECT_EQ (updateColour(), paleRed);
}

TEST_F (UpdateScreen, UpdateClickStartsOneTransferToTheChosenDevice)
{
    choose (2);
    // A value other than zero, so that the click's reset to 0.0 can be seen.
    screen->progressValue = 0.42;
    screen->updateButton->triggerClick();
    pumpMessages();

    EXPECT_EQ (screen->progressValue, 0.0);
    EXPECT_TRUE (screen->protocol->isThreadRunning());
    EXPECT_FALSE (screen->updateButton->isEnabled());
    // This test keeps the built-in image, so the run is still going at three and at five messages
    // and the locked state can be checked in the middle of it.
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Uploading firmware");
    EXPECT_FALSE (screen->deviceInterface->isEnabled()) << "the chooser is locked during the run";

    // Another click (as the automatic start makes it) starts nothing new.
    screen->buttonClicked (screen->updateButton.get());
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 5; }));

    // Each message is compared with the image at a running offset. A second transfer alongside the
    // first would repeat or interleave bytes, and the comparison would fail at the first message
    // out of place.
    const auto sent = devices.sentTo ("B");
    std::size_t offset = 0;
    for (auto& message : sent)
    {
        ASSERT_TRUE (std::equal (message.begin(), message.end(), firmwareImageData + offset))
            << "the image, in order, once";
        offset += message.size();
    }
    EXPECT_TRUE (devices.sentTo ("A").empty());
}

TEST_F (UpdateScreen, UpdateClickWithNothingConnectedWarnsAndStartsNothing)
{
    // The handler is called directly because the button is disabled here, and a triggered click on
    // a disabled button does nothing.
    screen->buttonClicked (screen->updateButton.get());
    pumpMessages();

    auto* alert = shownAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "");
    EXPECT_TRUE (alert->getDescription().endsWith ("Please select an output device:"));
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getNumButtons(), 1);
    EXPECT_FALSE (screen->protocol->isThreadRunning());
}

// The automatic start has two causes to warn, the refused device and an update with nothing open,
// yet a single box carrying the reason must appear. Picking the device by hand gives the same box.
TEST_F (UpdateScreen, ADeviceAnotherProgramHoldsIsRefusedWithItsReasonOnce)
{
    const juce::String why =
        "\"B\" is in use by another program. Quit any MIDI related application, then pick the device again.";
    auto expectOneWarningWithTheReason = [&]
    {
        pumpMessages();
        auto* alert = shownAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "");
        EXPECT_TRUE (alert->getDescription().endsWith ("Please select an output device:\n\n" + why))
            << alert->getDescription();
        dismissAlerts();
        // The longer pump gives a second box that might still be queued the time to appear.
        pumpMessages (100);
        EXPECT_EQ (shownAlert(), nullptr) << "one box for one refusal";
    };

    // Set before the pick, because the refusal comes when the screen tries to open the output.
    devices.holdElsewhere ("B");
    choose (2);
    expectOneWarningWithTheReason();
    EXPECT_FALSE (screen->updateButton->isEnabled());

    // The same when an installer names the device.
    screen.reset();
    screen = std::make_unique<ContentComp> ("--autoupdate --outputname B", devices);
    expectOneWarningWithTheReason();
    EXPECT_FALSE (screen->protocol->isThreadRunning());
}

TEST_F (UpdateScreen, APedalThatRestartsOnItsLastMessageIsShownAsUpdated)
{
    useShortImage();
    choose (2);
    // The device vanishes after the eighth message, which is the last of the short image. Losing
    // it then counts as success, while losing it after three messages, as in the unplugging test,
    // counts as failure.
    devices.leaveAfter ("B", 8);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() == 8; }));
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    // The thread can end before its last status and progress messages have been handled, so the
    // loop runs a little longer before the labels are read.
    pumpMessages (50);

    EXPECT_EQ (devices.sentTo ("B").size(), 8u);
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
    EXPECT_TRUE (screen->hasCompletedAnUpdate());
    EXPECT_EQ (chooser().getText(), "(Disconnected)") << "it has left the bus";
}

TEST_F (UpdateScreen, AfterAWholeUpdateTheNotesFollowThePedalsRestart)
{
    auto& midi = *static_cast<MidiInterfaceClass*> (screen->deviceInterface.get());
    midi.setPedalRestartWait (3000);
    auto notes = [this] { return screen->adviceLabel->getText(); };
    // The notes change through the message loop: a loaded machine may take its time.
    auto notesBecome = [&] (const juce::String& text) { return pumpUntil ([&] { return notes() == text; }, 5000); };
    useShortImage();

    // Leaves the bus the moment it has the last message, and comes back as
    // the same device 4 s later (here, a moment later).
    choose (2);
    devices.leaveAfter ("B", 8);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return screen->hasCompletedAnUpdate(); }));
    EXPECT_EQ (notes(), "") << "still listed";
    devices.plugOut ("B");
    EXPECT_TRUE (notesBecome (MidiInterfaceClass::restartingNote)) << notes();
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
    devices.plugIn ("B", 1);
    EXPECT_TRUE (notesBecome (MidiInterfaceClass::restartedNote)) << notes();
    EXPECT_EQ (chooser().getText(), "(Disconnected)") << "not picked again by itself, as the note says";
    pumpMessages (3300);
    EXPECT_EQ (notes(), MidiInterfaceClass::restartedNote) << "the wait for a restart is over: it came";

    // A new pick ends it; a pedal that takes the image and stays.
    choose (3);
    EXPECT_EQ (notes(), "");
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isRunUnderWay() && screen->hasCompletedAnUpdate(); }));
    pumpMessages (500);
    EXPECT_EQ (notes(), "") << "a pedal may take a moment to leave";
    EXPECT_TRUE (notesBecome (MidiInterfaceClass::notRestartedNote)) << notes();
    EXPECT_EQ (chooser().getText(), "C") << "still picked";
    devices.plugOut ("C");
    EXPECT_TRUE (notesBecome (MidiInterfaceClass::restartingNote)) << "late, but restarting: " << notes();

    // After a failure, nothing about a restart.
    choose (1);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("A").size() >= 3; }));
    devices.stall ("A");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    devices.plugOut ("A");
    pumpMessages (3300);
    EXPECT_FALSE (screen->hasCompletedAnUpdate());
    EXPECT_EQ (notes().indexOf ("restart"), -1) << notes();
}

TEST_F (UpdateScreen, ADeviceThatStopsTakingDataEndsTheUpdateWithItsOwnStatus)
{
    useShortImage();
    choose (2);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    // At least three of the eight messages have gone out, so the run is cut off in the middle and
    // cannot have completed.
    devices.stall ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);

    EXPECT_EQ (screen->progressLabel->getText(),
               "Update progress: Update failed: the device stopped taking data. Start again from step 1.");
    EXPECT_FALSE (screen->protocol->hasCompletedARun());
    EXPECT_EQ (chooser().getText(), "(Disconnected)");
}

TEST_F (UpdateScreen, TheButtonStaysDisabledFromTheStartOfARunToItsEnd)
{
    useShortImage();
    choose (2);
    // Held before the click, so the first message blocks inside the device. Once sendsWaiting() is
    // 1 the run is certain to be under way and cannot finish until releaseSends().
    devices.holdSends();
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sendsWaiting() == 1; }));
    EXPECT_FALSE (screen->updateButton->isEnabled());

    // Neither a change message from the chooser nor the bar at 100 % (a few
    // messages before the end) releases it.
    screen->deviceInterface->sendChangeMessage();
    screen->protocol->setProgress (1.0);
    pumpMessages();
    EXPECT_FALSE (screen->updateButton->isEnabled());
    EXPECT_FALSE (screen->deviceInterface->isEnabled());

    devices.releaseSends();
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages();
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
    // B is still present after this run, so the button comes back; a pedal that left the bus would
    // have put the chooser on "(Disconnected)".
    EXPECT_TRUE (screen->updateButton->isEnabled()) << "the run has ended";
    EXPECT_TRUE (screen->deviceInterface->isEnabled());
}

TEST_F (UpdateScreen, AnAutomaticRunKeepsTheButtonDisabledThroughout)
{
    // The automatic run starts inside the constructor, so sends have to be held before the screen
    // is built.
    devices.holdSends();
    screen.reset();
    screen = std::make_unique<ContentComp> ("--autoupdate --outputid 2", devices);
    ASSERT_TRUE (pumpUntil ([this] { return devices.sendsWaiting() == 1; }));
    pumpMessages (100); // the chooser's first notification and change messages
    EXPECT_FALSE (screen->updateButton->isEnabled());
    // The whole history of opens is compared, because openNow() would look the same after a close
    // and a second open.
    EXPECT_EQ (devices.openCalls(), std::vector<std::string> { "id-B" })
        << "opened once, never closed and opened again";
    // Released before the screen goes: destroying it stops the transfer thread, which is still
    // inside the held send.
    devices.releaseSends();
    screen.reset();
}

TEST_F (UpdateScreen, AfterACompletedAutomaticUpdateHasAskedToQuitNothingStarts)
{
    useShortImage();
    choose (2);
    // Set after construction, so the constructor starts nothing by itself and the run begins with
    // the click, on the short image.
    autoUpdate = true; // as the command line would have set it
    screen->updateButton->triggerClick();
    // The request to quit and the end of the thread are awaited separately, since the thread may
    // still be running when it asks.
    ASSERT_TRUE (pumpUntil ([this] { return screen->protocol->hasAskedToQuit(); }));
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages();
    // Taken before the late click, so that one extra message from a second run would show as a
    // difference.
    const auto sent = devices.sentTo ("B").size();

    EXPECT_FALSE (screen->updateButton->isEnabled()) << "the program is quitting";
    screen->buttonClicked (screen->updateButton.get()); // a click that got in before the quit
    pumpMessages (100);
    EXPECT_FALSE (screen->protocol->isThreadRunning());
    EXPECT_EQ (devices.sentTo ("B").size(), sent);
    EXPECT_EQ (screen->progressValue, 1.0) << "the bar stays full";
}

TEST_F (UpdateScreen, TheChooserCannotChangeTheDeviceWhileATransferUsesIt)
{
    useShortImage();
    choose (2);
    devices.holdSends();
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sendsWaiting() == 1; }));

    // Whatever reaches the screen meanwhile leaves the chooser locked: a
    // change message from it, the bar at 100 % (which it shows a few
    // messages before the end).
    screen->deviceInterface->sendChangeMessage();
    pumpMessages();
    EXPECT_FALSE (screen->deviceInterface->isEnabled());
    // Sets the bar to full from outside while the first message is still held, so progress and the
    // real end of the run are clearly apart.
    screen->protocol->setProgress (1.0);
    pumpMessages();
    EXPECT_FALSE (screen->deviceInterface->isEnabled());

    // A pick from a menu that opened just before the lock, while the first
    // message is still at the device.
    chooser().setSelectedId (3);
    pumpMessages();
    EXPECT_EQ (chooser().getSelectedId(), 2) << "the pick is undone";
    // Checks the output itself as well as the chooser's text: C must not be open, and B must not
    // have been closed under the transfer.
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" });

    devices.releaseSends();
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }, 60000));
    pumpMessages();
    EXPECT_EQ (devices.sentTo ("B").size(), 8u) << "the whole image to the device chosen before the run";
    EXPECT_TRUE (devices.sentTo ("C").empty());
    EXPECT_TRUE (screen->deviceInterface->isEnabled()) << "released once the last message has gone out";
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");

    // With no transfer, a change message always leaves the chooser usable.
    screen->deviceInterface->setEnabled (false);
    screen->deviceInterface->sendChangeMessage();
    pumpMessages();
    EXPECT_TRUE (screen->deviceInterface->isEnabled());
}

TEST_F (UpdateScreen, AnUnpluggedDeviceStopsTheUpdateAndTheUserMustChooseAgain)
{
    useShortImage();
    choose (2);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    devices.unplug ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);

    // The exact count depends on how far the thread got before the unplugging, so it is recorded
    // here and compared again after 200 ms to show that nothing is retried.
    const auto delivered = devices.sentTo ("B").size();
    EXPECT_LT (delivered, 8u);
    EXPECT_EQ (screen->progressLabel->getText(),
               juce::String ("Update progress: ") + BasicSysexProtocolClass::failedStatus);
    // At least three of eight messages were sent and not all of them, so the bar must stand
    // strictly between empty and full.
    EXPECT_GT (screen->progressValue, 0.0) << "the bar stays where it was";
    EXPECT_LT (screen->progressValue, 1.0);
    EXPECT_FALSE (screen->protocol->hasCompletedARun());

    EXPECT_TRUE (devices.openNow().empty()) << "the dead output is closed";
    EXPECT_EQ (chooser().getText(), "(Disconnected)");
    EXPECT_TRUE (screen->deviceInterface->isEnabled());
    EXPECT_FALSE (screen->updateButton->isEnabled());
    EXPECT_EQ (updateColour(), paleRed);

    pumpMessages (200);
    EXPECT_EQ (devices.sentTo ("B").size(), delivered) << "nothing more is tried";

    choose (1);
    EXPECT_TRUE (screen->updateButton->isEnabled()) << "another pick makes the update possible again";
}

TEST_F (UpdateScreen, WhereTheMidiSystemHasAdviceAFailedUpdateShowsItUnderTheBarUntilTheNextRun)
{
    // Given to the devices before the run; the screen shows it when the update fails, not when it
    // is set.
    devices.advice = "Some advice.";
    useShortImage();
    choose (2);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    EXPECT_EQ (screen->adviceLabel->getText(), "") << "nothing while the update runs";
    devices.unplug ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);
    EXPECT_EQ (screen->adviceLabel->getText(), "Some advice.");
    EXPECT_TRUE (screen->adviceLabel->isVisible());
    EXPECT_GE (screen->adviceLabel->getY(), screen->progressBar->getBottom());

    // B is gone, so the next run goes to A. It succeeds, which also shows that the advice belongs
    // to failed runs and stays away after a completed one.
    choose (1);
    screen->updateButton->triggerClick();
    pumpMessages (20);
    EXPECT_EQ (screen->adviceLabel->getText(), "") << "a new run clears it";
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
    EXPECT_EQ (screen->adviceLabel->getText(), "");
}

TEST_F (UpdateScreen, TheStepsThatHelpOnWindowsMidiServicesFitUnderTheBar)
{
    // Uses the real advice text, since its length is what is tested, at the 642 by 366 size that
    // create() sets.
    devices.advice = windowsMidiServicesAdvice;
    useShortImage();
    choose (2);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    devices.unplug ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);
    ASSERT_EQ (screen->adviceLabel->getText(), windowsMidiServicesAdvice);
    EXPECT_TRUE (showsAllOf (*screen->adviceLabel)) << "at the window's own size";
}

TEST_F (UpdateScreen, ConnectionsSetAsideAreNamedUnderTheBarAndDoneRunsAgain)
{
    // The connection exists before B is picked, because the pick itself sets it aside: the note is
    // expected before any update has started.
    devices.connectElsewhere ("B", { "\"Midi Through Port-0\"" });
    useShortImage();
    choose (2);
    const juce::String setAside = "For the update, the updater has disconnected \"Midi Through Port-0\" from "
                                  "\"B\"; it connects it again when the update ends.";
    EXPECT_EQ (screen->adviceLabel->getText(), setAside);
    EXPECT_TRUE (screen->updateButton->isEnabled());

    const juce::String connectedAgain = "Connected again to \"B\": \"Midi Through Port-0\".";
    // Two rounds show that the connection is set aside anew for the second run. In round 2 one
    // earlier put-back is on record during the run and two after it, while the messages sent to B
    // grow from 8 to 16.
    for (size_t run = 1; run <= 2; ++run)
    {
        devices.holdSends();
        screen->updateButton->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return devices.sendsWaiting() == 1; }));
        pumpMessages (50);
        EXPECT_EQ (devices.putBackCalls().size(), run - 1) << "held for the whole update";
        // In round 2 this replaces the "Connected again" note left by round 1.
        EXPECT_EQ (screen->adviceLabel->getText(), setAside);
        devices.releaseSends();
        ASSERT_TRUE (pumpUntil ([this, run] { return devices.sentTo ("B").size() == 8 * run; }));
        ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
        pumpMessages (50);
        EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
        // Not while a pedal that restarts after its update may be leaving.
        EXPECT_EQ (devices.putBackCalls().size(), run - 1);
        EXPECT_EQ (screen->adviceLabel->getText(), setAside);
        // The put-back comes after the grace period, so the wait is that period plus three seconds
        // to spare.
        ASSERT_TRUE (pumpUntil ([this, run] { return devices.putBackCalls().size() == run; },
                                MidiInterfaceClass::restartGraceMs + 3000));
        pumpMessages (50);
        EXPECT_EQ (screen->adviceLabel->getText(), connectedAgain);
        EXPECT_EQ (chooser().getText(), "B") << "Done: the pedal stays chosen";
        EXPECT_TRUE (screen->updateButton->isEnabled());
        EXPECT_EQ (updateColour(), paleGreen);
    }
    const auto sent = devices.sentTo ("B");
    ASSERT_EQ (sent.size(), 16u);
    EXPECT_TRUE (std::equal (sent.begin(), sent.begin() + 8, sent.begin() + 8))
        << "the second run sends the whole image again, from its first message";

    // A failed update gives them back as well, and the advice follows the note.
    devices.advice = "Some advice.";
    screen->updateButton->triggerClick();
    // Two runs have left 16 messages, so 18 means that the third run has sent at least two of its
    // own.
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 18; }));
    devices.stall ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);
    // Checked 50 ms after the thread has ended, with no wait for the grace period as in the
    // completed runs above.
    EXPECT_EQ (devices.putBackCalls().size(), 3u);
    EXPECT_EQ (screen->adviceLabel->getText(), connectedAgain + "\nSome advice.");
}

TEST_F (UpdateScreen, OtherMidiDataReachingThePedalIsAFailureOfItsOwnWithWhatToDo)
{
    useShortImage();
    choose (2);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("B").size() >= 3; }));
    // The device stays present here; what ends the run is foreign data in its stream, so the
    // status and the advice differ from those for an unplugged or stalled device.
    devices.disturb ("B");
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages (50);
    EXPECT_EQ (screen->progressLabel->getText(),
               "Update progress: Update failed: other MIDI data reached the device. Start again from step 1.");
    EXPECT_TRUE (showsAllOf (*screen->progressLabel));
    EXPECT_EQ (screen->adviceLabel->getText(),
               "Another program sent MIDI data to the device during the update, or the sound server cut a message "
               "short. Quit the other programs that use MIDI, then start again from step 1.");
}

TEST_F (UpdateScreen, EveryNoteAboutOtherProgramsFitsUnderTheBar)
{
    // The longest of each: three holders with long names, and advice after a failure.
    const juce::StringArray holders { "\"Midi Through Port-0\"", "\"Some Patchbay Client\" (qpatchbay)",
                                      "\"Another Long Client Name\" (longprogram)" };
    const juce::String pedal = "Vigilon MIDI 1";
    const juce::StringArray notes {
        HeldOutput::heldNote (pedal, holders, { "PipeWire", "JACK" }),
        HeldOutput::givenBackNote (pedal, { { holders[0] }, { holders[1] }, { holders[2] } }, true),
        HeldOutput::givenBackNote (pedal, { {}, {}, holders }, true)
            + "\nAnother program sent MIDI data to the device "
              "during the update, or the sound server cut a "
              "message short. Quit the other programs that use "
              "MIDI, then start again from step 1.",
    };
    for (auto& note : notes)
    {
        screen->adviceLabel->setText (note, juce::dontSendNotification);
        EXPECT_TRUE (showsAllOf (*screen->adviceLabel)) << note;
    }
}

TEST_F (UpdateScreen, ATransferWithNoOutputOpenFailsAtItsFirstMessage)
{
    // Started on the protocol directly, which passes by the screen's own check for a chosen
    // device. The run must then fail by itself, with the bar at zero and the chooser usable again.
    screen->protocol->startTransfer();
    ASSERT_TRUE (pumpUntil ([this] { return ! screen->protocol->isThreadRunning(); }));
    pumpMessages();

    EXPECT_EQ (screen->progressLabel->getText(),
               juce::String ("Update progress: ") + BasicSysexProtocolClass::failedStatus);
    EXPECT_EQ (screen->progressValue, 0.0);
    EXPECT_FALSE (screen->protocol->hasCompletedARun());
    EXPECT_TRUE (screen->deviceInterface->isEnabled());
    for (auto* name : { "A", "B", "C" })
        EXPECT_TRUE (devices.sentTo (name).empty()) << name;
}

TEST_F (UpdateScreen, StatusLineFollowsTheTransfer)
{
    // Set without a run: the status text alone must reach the label once the messages have been
    // handled, behind the fixed "Update progress: " prefix.
    screen->protocol->setStatusText ("Uploading firmware");
    pumpMessages();
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Uploading firmware");
    screen->protocol->setStatusText ("Update completed");
    pumpMessages();
    EXPECT_EQ (screen->progressLabel->getText(), "Update progress: Update completed");
}

TEST_F (UpdateScreen, HelpButtonShowsAndHidesTheCentredHelpWindow)
{
    auto& help = *screen->helpWindow;
    const auto centre = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    // One pixel of tolerance covers the rounding when a display's size cannot be halved exactly.
    auto isCentred550x400 = [&]
    {
        return help.getWidth() == 550 && help.getHeight() == 400
               && std::abs (help.getBounds().getCentreX() - centre.x) <= 1
               && std::abs (help.getBounds().getCentreY() - centre.y) <= 1;
    };

    screen->helpButton->triggerClick();
    pumpMessages();
    EXPECT_TRUE (help.isVisible());
    EXPECT_TRUE (isCentred550x400());

    help.setBounds (5, 5, 300, 200);
    // Called directly, because setting the size the screen already has would not trigger a layout.
    screen->resized();
    EXPECT_TRUE (isCentred550x400()) << "each layout pass re-centres it";

    screen->helpButton->triggerClick();
    pumpMessages();
    EXPECT_FALSE (help.isVisible());

    screen->helpButton->triggerClick();
    pumpMessages();
    ASSERT_TRUE (help.isVisible());
    // The close button hides the window and does not delete it, so the reference stays good and
    // the help button can show it again.
    help.closeButtonPressed();
    EXPECT_FALSE (help.isVisible());
}

// A margin of 10 on both sides leaves 600 - 20 = 580 for the full-width rows. The 94 wide buttons
// end at 496 + 94 = 590, the right margin, and the bar takes the remaining 580 - 94 = 486. The
// progress label ends at 215, where the bar begins.
TEST_F (UpdateScreen, LayoutAtWidth600)
{
    screen->setSize (600, 366);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (screen->introLabel->getBounds(), R (10, 15, 580, 50));
    EXPECT_EQ (screen->helpButton->getBounds(), R (496, 2, 94, 30));
    EXPECT_EQ (screen->step1Label->getBounds(), R (10, 70, 580, 30));
    EXPECT_EQ (screen->deviceInterface->getBounds(), R (10, 105, 580, 50));
    EXPECT_EQ (screen->step2Label->getBounds(), R (10, 165, 580, 30));
    EXPECT_EQ (screen->updateButton->getBounds(), R (496, 215, 94, 30));
    EXPECT_EQ (screen->progressBar->getBounds(), R (10, 215, 486, 30));
    EXPECT_EQ (screen->progressLabel->getBottom(), 215);
    EXPECT_EQ (screen->progressLabel->getWidth(), 486);
}

TEST_F (UpdateScreen, DestroyingItMidRunStopsTheTransferBeforeClosingTheDevice)
{
    choose (1);
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return devices.sentTo ("A").size() >= 2; }));

    screen.reset();
    // Read after the screen has gone, when the transfer must already have stopped; a thread that
    // outlived the screen would raise the count during the next 200 ms.
    const auto sentAtClose = devices.sentTo ("A").size();
    EXPECT_TRUE (devices.openNow().empty());
    pumpMessages (200);
    EXPECT_EQ (devices.sentTo ("A").size(), sentAtClose) << "nothing sent after the device was closed";
}

TEST_F (UpdateScreen, AutomaticModeStartsOnTheNamedOutputDuringConstruction)
{
    screen.reset();
    screen = std::make_unique<ContentComp> ("--autoupdate --outputid 2", devices);
    EXPECT_TRUE (autoUpdate);
    // Checked with no pump since the constructor, which proves that the start does not wait for a
    // message.
    EXPECT_TRUE (screen->protocol->isThreadRunning()) << "started before the window is shown";
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" });
    ASSERT_TRUE (pumpUntil ([this] { return ! devices.sentTo ("B").empty(); }));
    EXPECT_EQ (shownAlert(), nullptr);
}

TEST_F (UpdateScreen, AutomaticModeByNameOpensTheNamedOutputWhateverItsPosition)
{
    screen.reset();
    // Position 3 would be C, while the name is in lower case and quoted, so opening B shows that
    // the name was unquoted, matched without regard to case and preferred.
    screen = std::make_unique<ContentComp> ("--autoupdate --outputid 3 --outputname \"b\"", devices);
    EXPECT_EQ (devices.openNow(), std::set<std::string> { "id-B" }) << "the name decides over the position";
    ASSERT_TRUE (pumpUntil ([this] { return ! devices.sentTo ("B").empty(); }));
    EXPECT_EQ (shownAlert(), nullptr);
    EXPECT_TRUE (devices.sentTo ("C").empty());
}

TEST_F (UpdateScreen, AutomaticModeByANameNoOutputHasWarnsAndSendsNothing)
{
    screen.reset();
    // Without a name this command line would mean item 1, which is A. A name that matches nothing
    // must lead to "(Disconnected)" and not fall back to that first output.
    screen = std::make_unique<ContentComp> ("--autoupdate --outputname Vigilon", devices);
    pumpMessages();
    EXPECT_NE (shownAlert(), nullptr);
    EXPECT_FALSE (screen->protocol->isThreadRunning());
    EXPECT_TRUE (devices.openNow().empty());
    EXPECT_EQ (chooser().getText(), "(Disconnected)");
}

TEST_F (UpdateScreen, WhenTheSystemKeepsTheAccountFromTheDevicesTheScreenSaysWhyAndWhatMendsIt)
{
    auto warns = [] (const juce::String& why)
    {
        pumpUntil ([] { return shownAlert() != nullptr; }, 3000);
        auto* alert = shownAlert();
        const auto text = alert != nullptr ? alert->getDescription() : juce::String ("(no warning)");
        dismissAlerts();
        EXPECT_TRUE (text.endsWith ("Please select an output device:\n\n" + why)) << text;
    };

    // The sequencer: no device listed at all.
    const auto seq = MidiDevices::refusedAccess ("/dev/snd/seq");
    EXPECT_TRUE (seq.contains ("/dev/snd/seq") && seq.contains ("group \"audio\"") && seq.contains ("log out and in"))
        << seq;
    FakeMidiDevices refused { {} };
    refused.accessRefused = seq;
    screen.reset();
    screen = std::make_unique<ContentComp> ("", refused);
    screen->setSize (642, 366);
    pumpMessages();
    EXPECT_EQ (screen->adviceLabel->getText(), seq) << "under the bar from the start";
    EXPECT_TRUE (showsAllOf (*screen->adviceLabel)) << "in full";
    screen.reset();
    screen = std::make_unique<ContentComp> ("--autoupdate --outputname Vigilon", refused);
    warns (seq); // the automatic start
    EXPECT_FALSE (screen->protocol->isThreadRunning());
    screen.reset();

    // One device's own file.
    devices.refuseAccessTo ("B", "/dev/snd/midiC1D0");
    screen = std::make_unique<ContentComp> ("", devices);
    pumpMessages();
    EXPECT_EQ (screen->adviceLabel->getText(), "") << "the other devices are there";
    choose (2);
    warns (MidiDevices::refusedAccess ("/dev/snd/midiC1D0"));
    EXPECT_FALSE (screen->updateButton->isEnabled());
    choose (3);
    EXPECT_TRUE (screen->updateButton->isEnabled()) << "C opens";
}

TEST_F (UpdateScreen, AutomaticModeOnDisconnectedWarnsAndSendsNothing)
{
    screen.reset();
    // With three outputs, position 4 is the "(Disconnected)" item: a valid choice in the list, but
    // nothing to send to.
    screen = std::make_unique<ContentComp> ("--autoupdate --outputid 4", devices);
    pumpMessages();
    EXPECT_NE (shownAlert(), nullptr);
    EXPECT_FALSE (screen->protocol->isThreadRunning());
    EXPECT_TRUE (devices.openNow().empty());
}
