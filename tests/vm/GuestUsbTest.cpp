// The program as built here, updating the pedal as a USB-MIDI device in the
// test guest (tests/vm/usb-job.sh, tests/vm/PedalStandIn.cpp): every way an
// update can end on the pedal's own road, judged by what the pedal received.
// The guest boots once for all of them.

#include "ports/MidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "vm/GuestJob.h"
#include "vm/PedalRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{
class UsbPedal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string prefix;
        if (access (WINDOWS_PROGRAM, R_OK) == 0)
            if (std::FILE* pipe = popen ((std::string ("'") + VM_DIR + "/prepare-wine-prefix'").c_str(), "r"))
            {
                char line[4096] = {};
                if (std::fgets (line, sizeof (line), pipe) != nullptr)
                    prefix = std::string (line, std::strcspn (line, "\n"));
                pclose (pipe);
            }
        job = new JobOutput (runJob ("usb-job.sh",
                                     { FIRMWARE_UPDATER_BINARY, GUEST_TOOL, PEDAL_STAND_IN,
                                       prefix.empty() ? "" : WINDOWS_PROGRAM, prefix, SHORT_IMAGE_DIR },
                                     1300));
    }

    static void TearDownTestSuite()
    {
        delete job;
        job = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ (job->exitCode, 0) << job->excerpt();
        ASSERT_EQ (job->value ("image-whole"), std::to_string (shippingImageMessages()));
    }

    /** A threshold that the job printed, as a number. */
    static int number (const std::string& name) { return std::atoi (job->value (name).c_str()); }

    static JobOutput* job;
};

JobOutput* UsbPedal::job = nullptr;
} // namespace

TEST_F (UsbPedal, AnInstallerFindsItsNumberWithListAndUpdatesItByThatNumber)
{
    // --list: "N<tab>name" for each output the window would list, in order.
    const auto& list = job->section ("whole-list");
    ASSERT_GE (list.size(), 2u) << job->excerpt();
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i].rfind (std::to_string (i + 1) + "\t", 0), 0u) << list[i];
    int id = 0, listExit = -1;
    ASSERT_EQ (std::sscanf (job->value ("whole-id").c_str(), "%d %d", &id, &listExit), 2) << "the pedal is not listed";
    EXPECT_EQ (listExit, 0) << "--list's exit code";
    EXPECT_EQ (list.at ((std::size_t) id - 1), std::to_string (id) + "\tVigilon MIDI 1");

    const auto pedal = pedalOf (*job, "whole");
    EXPECT_EQ (job->value ("whole-exit"), "0") << "quits by itself after a completed update";
    EXPECT_TRUE (tookTheShippingImage (pedal));
    expectPaced (pedal);
}

TEST_F (UsbPedal, SuspendAndShutdownWaitForAnUpdateHoweverItEnds)
{
    // logind's stand-in on the guest's bus: the program's lock mid-run, and
    // after the program has ended.
    for (const std::string ending : { "whole", "unplugged", "term" })
    {
        EXPECT_EQ (job->value (ending + "-lock-during"), "1") << ending << ": held while the update runs";
        EXPECT_EQ (job->value (ending + "-lock-after"), "0") << ending << ": gone after it";
    }
    const auto pedal = pedalOf (*job, "term");
    EXPECT_GT (pedal.whole, 0);
    EXPECT_LT (pedal.whole, pedal.image) << "ended by SIGTERM mid-run";
}

TEST_F (UsbPedal, AnAccountThatMayNotUseTheDevicesIsToldWhyAndWhatMendsIt)
{
    // The guest's /dev/snd is root's alone; the account is nobody's.
    ASSERT_EQ (job->value ("noaccess-seq"), "600 0") << "mode and owner of /dev/snd/seq";
    const auto why = MidiDevices::refusedAccess ("/dev/snd/seq").toStdString();
    EXPECT_EQ (job->value ("noaccess-list"), "1 0") << "--list: exit 1, nothing listed";
    EXPECT_EQ (job->value ("noaccess-list-error"), "FirmwareUpdater: " + why);

    const auto& screen = job->section ("noaccess-screen");
    const auto warning =
        std::find_if (screen.begin(), screen.end(), [] (auto& line) { return line.rfind ("warning ", 0) == 0; });
    ASSERT_NE (warning, screen.end()) << job->excerpt();
    EXPECT_NE (warning->find ("Please select an output device:\\n\\n" + why), std::string::npos) << *warning;
    EXPECT_EQ (job->value ("noaccess-windows"), "2") << "the program: its window and the warning";
    EXPECT_EQ (job->value ("noaccess-exit"), "1") << "no update, exit 1 on close";
    EXPECT_EQ (pedalOf (*job, "noaccess").seen, 0) << "nothing sent";
}

TEST_F (UsbPedal, UnpluggedMidRunFailsAndNothingReachesItWhenItComesBack)
{
    const auto pedal = pedalOf (*job, "unplugged");
    const int after = number ("unplugged-after");
    ASSERT_GT (after, 0);
    ASSERT_LT (after, pedal.image);
    EXPECT_EQ (pedal.plugs, 2) << "unplugged after message " << after << ", plugged back 3 s later";
    EXPECT_EQ (pedal.whole, after) << describe (pedal);
    EXPECT_EQ (pedal.seen, after) << describe (pedal);
    EXPECT_EQ (pedal.foreign, 0);
    EXPECT_EQ (pedal.late, 0) << "nothing is sent after the device came back";
    EXPECT_EQ (job->value ("unplugged-windows"), "1") << "it does not quit by itself";
    EXPECT_EQ (job->value ("unplugged-exit"), "1") << "closed by the user after a failed automatic update";
}

TEST_F (UsbPedal, APedalThatRestartsOnItsLastMessageCountsAsUpdated)
{
    const auto pedal = pedalOf (*job, "restart");
    EXPECT_EQ (pedal.plugs, 2) << "left the bus the moment it had the last message, and came back";
    // This also demands that no byte came late, so a program that went on sending to the restarted
    // pedal would fail here.
    EXPECT_TRUE (tookTheWholeImage (pedal));
    EXPECT_EQ (job->value ("restart-exit"), "0") << "\"Update completed\", and the program quits";
}

namespace
{
/** The update screen's notes after its run: "notes AT TEXT" lines. */
std::vector<std::pair<double, std::string>> notesOf (const JobOutput& job, const std::string& name)
{
    std::vector<std::pair<double, std::string>> notes;
    for (const auto& line : job.section (name))
    {
        double at = 0;
        int length = 0;
        if (std::sscanf (line.c_str(), "notes %lf %n", &at, &length) == 1 && length > 0)
            notes.emplace_back (at, line.substr ((std::size_t) length));
    }
    return notes;
}
} // namespace

TEST_F (UsbPedal, AfterAWholeUpdateTheNotesFollowThePedalsRestart)
{
    // The screen waits 5 s for a restart here (30 s in the program).
    const auto completed = [&] (const std::string& name)
    {
        const auto& lines = job->section (name);
        return std::find (lines.begin(), lines.end(), "status Update completed") != lines.end();
    };
    ASSERT_TRUE (completed ("notes-restart")) << job->excerpt();
    const auto restart = notesOf (*job, "notes-restart");
    std::vector<std::string> said;
    for (const auto& [at, text] : restart)
        if (! text.empty())
            said.push_back (text);
    EXPECT_EQ (said,
               (std::vector<std::string> { MidiInterfaceClass::restartingNote, MidiInterfaceClass::restartedNote }))
        << "left, then back: " << job->excerpt();

    ASSERT_TRUE (completed ("notes-stays"));
    const auto stays = notesOf (*job, "notes-stays");
    ASSERT_FALSE (stays.empty());
    EXPECT_EQ (stays.back().second, MidiInterfaceClass::notRestartedNote) << "a pedal that never left";
    EXPECT_GE (stays.back().first, 4.8) << "said once the wait for a restart is over, not before";
    for (const auto& [at, text] : stays)
        EXPECT_EQ (text.find ("restarting"), std::string::npos) << at << ": " << text;
}

TEST_F (UsbPedal, ARestartAtOnceOrAMomentAfterTheLastMessageIsAnUpdateDoneEveryTime)
{
    const auto whole = "0 " + job->value ("image-short") + " 0";
    for (const std::string name : { "restart0ms", "restart5ms", "restart50ms" })
    {
        const int runs = std::atoi (job->value (name + "-runs").c_str());
        ASSERT_GE (runs, 1) << name << ": " << job->excerpt();
        for (int run = 1; run <= runs; ++run)
            EXPECT_EQ (job->value (name + "-" + std::to_string (run)), whole)
                << name << " run " << run << ": exit 0, every message whole, nothing after the restart";
    }
}

TEST_F (UsbPedal, UnpluggedWhileTheLastMessageIsGoingOutIsNotAnUpdateDone)
{
    const auto pedal = pedalOf (*job, "unpluginlast");
    ASSERT_GT (pedal.image, 1);
    EXPECT_EQ (pedal.whole, pedal.image - 1) << describe (pedal);
    EXPECT_EQ (job->value ("unpluginlast-windows"), "1") << "the failure stays on the screen";
    EXPECT_EQ (job->value ("unpluginlast-exit"), "1");
}

TEST_F (UsbPedal, TheKernelsBridgeBufferPlaysNoPart)
{
    // snd-seq-midi with a 256-byte buffer: a sender through the sequencer
    // gets every message cut here, and is told that all went well.
    const auto pedal = pedalOf (*job, "smallbuffer");
    EXPECT_TRUE (tookTheWholeImage (pedal));
    EXPECT_EQ (job->value ("smallbuffer-exit"), "0");
}

TEST_F (UsbPedal, APedalThatPausesGetsTheRestWhenItIsReady)
{
    const auto pedal = pedalOf (*job, "pause");
    const auto after = (std::size_t) number ("pause-after");
    ASSERT_TRUE (pedal.paused);
    EXPECT_TRUE (tookTheWholeImage (pedal));
    ASSERT_GT (after, 0u);
    ASSERT_GT (pedal.messages.size(), after);
    EXPECT_GE (pedal.messages[after].first - pedal.messages[after - 1].first, 2.0) << "the pedal took nothing for 2 s";
    EXPECT_EQ (job->value ("pause-exit"), "0");
}

TEST_F (UsbPedal, APedalThatStopsTakingDataEndsTheUpdateWithAClearFailure)
{
    const auto pedal = pedalOf (*job, "stall");
    const int after = number ("stall-after");
    ASSERT_GT (after, 0);
    ASSERT_LT (after, pedal.image);
    EXPECT_EQ (pedal.whole, after) << describe (pedal);
    EXPECT_EQ (pedal.seen, after) << describe (pedal);
    EXPECT_EQ (pedal.foreign, 0);

    const auto& screen = job->section ("stall-screen");
    ASSERT_GE (screen.size(), 2u);
    EXPECT_EQ (screen[screen.size() - 2], std::string ("status ") + BasicSysexProtocolClass::stuckStatus);
    EXPECT_EQ (screen.back(), "completed no");
}

TEST_F (UsbPedal, NoOtherProgramReachesThePedalDuringAnUpdate)
{
    const auto pedal = pedalOf (*job, "otherprogram");
    EXPECT_TRUE (tookTheShippingImage (pedal)) << "no note inside or between the messages";
    EXPECT_EQ (job->value ("otherprogram-exit"), "0");
    EXPECT_NE (job->value ("otherprogram-aplaymidi"), "0") << "aplaymidi could not connect to the pedal";
}

TEST_F (UsbPedal, ASendToADeviceReplacedSinceItWasOpenedFailsAndReachesNobody)
{
    // Another program's port, gone and started again at the same address.
    const auto addresses = job->value ("replaced-addresses");
    const auto blank = addresses.find (' ');
    ASSERT_NE (blank, std::string::npos) << job->excerpt();
    ASSERT_EQ (addresses.substr (0, blank), addresses.substr (blank + 1)) << "the newcomer has the old address";
    EXPECT_EQ (job->section ("replaced-sends"), (std::vector<std::string> { "opened", "delivered", "failed" }));
    EXPECT_EQ (job->value ("replaced-first"), "1");
    EXPECT_EQ (job->value ("replaced-second"), "0") << "the newcomer got nothing";

    // The pedal, unplugged and plugged back in while the program held it.
    EXPECT_EQ (job->section ("replacedpedal-sends"), (std::vector<std::string> { "opened", "delivered", "failed" }));
    const auto pedal = pedalOf (*job, "replacedpedal");
    EXPECT_EQ (pedal.plugs, 2);
    EXPECT_EQ (pedal.late, 0) << "the pedal, back on the bus, got nothing";
}

TEST_F (UsbPedal, APedalPluggedInAfterTheStartIsOfferedAndUpdatedAndLeavesTheListWhenUnplugged)
{
    // Picked with the pointer a second after it came, in the real window.
    ASSERT_FALSE (job->value ("hotplug-place").empty()) << "the pedal never appeared";
    const auto pedal = pedalOf (*job, "hotplug");
    EXPECT_TRUE (tookTheShippingImage (pedal));
    expectPaced (pedal);
    EXPECT_EQ (job->value ("hotplug-button-after").substr (0, 5), "green") << "ready for another update";
    EXPECT_EQ (job->value ("hotplug-button-unplugged").substr (0, 3), "red") << "the pedal left while idle";
    EXPECT_EQ (job->value ("hotplug-windows"), "1") << "no warning box for a device that left while idle";
    EXPECT_EQ (job->value ("hotplug-exit"), "0");

    // The chooser closes the device it had open and shows that nothing is.
    const auto& follow = job->section ("follow");
    ASSERT_EQ (follow.size(), 2u) << job->excerpt();
    EXPECT_EQ (follow[0].rfind ("listed ", 0), 0u) << follow[0];
    EXPECT_EQ (follow[1], "closed, showing (Disconnected)");
}

TEST_F (UsbPedal, TheWindowsProgramUnderWineDeliversTheWholeImage)
{
    ASSERT_EQ (job->values.count ("wine-pedal"), 1u)
        << "no " << WINDOWS_PROGRAM << ": build it first (./scripts/build-windows)";
    const auto pedal = pedalOf (*job, "wine");
    std::printf ("the whole image %s s after wine started\n", job->value ("wine-waited").c_str());
    EXPECT_TRUE (tookTheShippingImage (pedal));
    expectPaced (pedal);
}

TEST_F (UsbPedal, TheProgramAsInstalledOnDebian13UpdatesItWithThatReleasesLibraries)
{
    ASSERT_EQ (job->values.count ("debian13-root"), 0u) << job->value ("debian13-root");
    const auto& packages = job->section ("debian13-packages");
    EXPECT_TRUE (std::any_of (packages.begin(), packages.end(),
                              [] (auto& line) { return line.rfind ("libasound2t64 ", 0) == 0; }))
        << "Debian 13's alsa-lib, under its name since the 64-bit time transition";
    std::istringstream libraries (job->value ("debian13-libstdcxx"));
    std::string there, here;
    libraries >> there >> here;
    EXPECT_NE (there, here) << "the root's own libstdc++, not this machine's";

    const auto pedal = pedalOf (*job, "debian13");
    EXPECT_TRUE (tookTheShippingImage (pedal));
    expectPaced (pedal);
    EXPECT_EQ (job->value ("debian13-exit"), "0");
}

namespace
{
// By keyboard alone (usb-job.sh's keyboard cases), in a guest boot of its own.
class UsbKeyboard : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        job = new JobOutput (runJob ("usb-job.sh",
                                     { FIRMWARE_UPDATER_BINARY, GUEST_TOOL, PEDAL_STAND_IN, "", "", SHORT_IMAGE_DIR,
                                       "keyboard:Return", "keyboard:space" },
                                     600));
    }

    static void TearDownTestSuite()
    {
        delete job;
        job = nullptr;
    }

    void SetUp() override { ASSERT_EQ (job->exitCode, 0) << job->excerpt(); }

    static JobOutput* job;
};

JobOutput* UsbKeyboard::job = nullptr;
} // namespace

TEST_F (UsbKeyboard, AKeyboardUserUpdatesItWithReturnOrWithSpace)
{
    // From a click on the window's empty part: Tab, Down, Tab and Return or
    // Space, as on every desktop; the help window opened by the same key and
    // closed by Escape. The run of Downs passes the gadget's own port, into
    // which a patchbay connection goes: never set aside.
    for (const std::string key : { "Return", "space" })
    {
        int looks = 0, missing = -1;
        const auto passed = job->value ("keyboard-" + key + "-passed");
        ASSERT_EQ (std::sscanf (passed.c_str(), "%d %d", &looks, &missing), 2) << passed;
        EXPECT_GE (looks, 50) << "looked at from the first key to the update's end";
        EXPECT_EQ (missing, 0) << "the connection into the device passed over, in " << looks << " looks";
        ASSERT_FALSE (job->value ("keyboard-" + key + "-place").empty()) << "the pedal is not in the list";
        EXPECT_EQ (job->value ("keyboard-" + key + "-help"), "2") << key << " on Help opens the help window";
        EXPECT_EQ (job->value ("keyboard-" + key + "-afterescape"), "1") << "Escape closes it";
        EXPECT_EQ (job->value ("keyboard-" + key + "-focus").rfind ("list ", 0), 0u)
            << "Shift+Tab from Help, where Escape gave the keys back: " << job->value ("keyboard-" + key + "-focus");
        const auto pedal = pedalOf (*job, "keyboard-" + key);
        EXPECT_TRUE (tookTheShippingImage (pedal)) << key << " on the update button, which was "
                                                   << job->value ("keyboard-" + key + "-button") << " after the Downs";
        expectPaced (pedal);
        EXPECT_EQ (job->value ("keyboard-" + key + "-exit"), "0") << key;
    }
}
