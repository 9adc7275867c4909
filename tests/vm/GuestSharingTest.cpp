// The program as built here, updating the pedal as a USB-MIDI device in the
// test guest while other programs are connected to its port or hold it
// (tests/vm/sharing-job.sh): a patchbay connection, PipeWire's MIDI bridge,
// and a program that has the device itself. The guest boots once for all.

#include "transfer/BasicSysexProtocolClass.h"
#include "vm/GuestJob.h"
#include "vm/PedalRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <tuple>
#include <vector>

namespace
{
class SharedPedal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        job = new JobOutput (
            runJob ("sharing-job.sh", { FIRMWARE_UPDATER_BINARY, GUEST_TOOL, PEDAL_STAND_IN, SHORT_IMAGE_DIR }, 1600));
    }

    // Resetting the pointer leaves no dangling one behind if the suite is set up again in the same
    // process, as with googletest's repeat option.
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

    /** The messages of the short image, which the cases that prove an ending run. */
    static int shortImage() { return std::atoi (job->value ("image-short").c_str()); }

    // Static because googletest builds a new fixture object for each test, while the output has to
    // outlive them all.
    static JobOutput* job;
};

JobOutput* SharedPedal::job = nullptr;
} // namespace

TEST_F (SharedPedal, APatchbayConnectionIsTakenForTheUpdateAndPutBackAfterIt)
{
    EXPECT_EQ (job->value ("patchbay-before"), "14:0") << "Midi Through connected to the pedal";
    const auto pedal = pedalOf (*job, "patchbay");
    EXPECT_TRUE (tookTheWholeImage (pedal));
    expectPaced (pedal);
    EXPECT_EQ (job->value ("patchbay-exit"), "0");
    EXPECT_EQ (job->value ("patchbay-after"), "14:0") << "the connection is back, and only it";

    // Tried while the program held the pedal: refused, and nothing connected.
    EXPECT_EQ (job->value ("patchbay-attempt"), "1") << "aconnect's exit code";
    // A missing header would read as "(none)", so the empty text passes only if the job did print
    // this name with nothing after it.
    EXPECT_EQ (job->value ("patchbay-during"), "");
}

TEST_F (SharedPedal, ConnectionsSetAsideComeBackWithTheirFlagsHoweverTheProgramEnds)
{
    // The pedal's "Connected From" lines (aconnect -l's ; the kernel's) before
    // the program started and 3 s after it ended mid-update. The kernel's
    // line tells tick time ("t") from a real-time queue ("r").
    const std::tuple<std::string, std::string, std::vector<std::string>> endings[] = {
        { "term", "SIGTERM", { "Connected From: 14:0[ex][real:0] ; ", "Connected From: 14:0[r:0][ex]" } },
        { "kill", "SIGKILL", { "14:0[r:0]", ":0[t:0]" } },
        { "display", "its display going away", { "Connected From: 14:0[ex]", "Connected From: 14:0[t:0][ex]" } },
    };
    for (const auto& [ending, how, flags] : endings)
    {
        const auto line = job->value ("ends-" + ending);
        const auto bar = line.find (" | ");
        ASSERT_NE (bar, std::string::npos) << ending << "\n" << job->excerpt();
        const auto before = line.substr (0, bar), after = line.substr (bar + 3);
        for (const auto& flag : flags)
            EXPECT_NE (before.find (flag), std::string::npos) << "made with its flags: " << before;
        EXPECT_EQ (job->value ("ends-" + ending + "-during"), " ; ") << how << ": set aside during the update";
        EXPECT_EQ (after, before) << "ended by " << how << ": every connection back, with its flags";
    }
    // Killed after the pedal was plugged in again while the program was
    // stopped: that is a new device, and nothing goes into it.
    const auto replug = job->value ("ends-replug");
    const auto bar = replug.find (" | ");
    ASSERT_NE (bar, std::string::npos) << job->excerpt();
    EXPECT_NE (replug.find ("Connected From: 14:0[ex][real:0] ; Connected From: 14:0[r:0][ex]"), std::string::npos)
        << replug;
    EXPECT_EQ (replug.substr (bar + 3), " ; ") << "the re-plugged pedal: " << job->value ("ends-replug-clients");
    EXPECT_EQ (job->value ("ends-term-exit"), "1") << "SIGTERM stops the update, which did not complete";
    EXPECT_EQ (job->value ("ends-kill-exit"), "137");
    EXPECT_NE (job->value ("ends-display-exit"), "0");
}

TEST_F (SharedPedal, TwoUpdatesFromOnePickEachSendTheWholeImageAndGiveTheConnectionBack)
{
    EXPECT_EQ (job->value ("again-before"), "Connected From: 14:0[real:0] ; Connected From: 14:0[r:0]");
    const auto end = "end " + std::to_string (shortImage()) + " " + std::to_string (shortImage()) + " 0 0;";
    EXPECT_EQ (job->value ("again-ends"), end + end) << "the whole image, twice";
    EXPECT_EQ (job->value ("again-between"), job->value ("again-before")) << "back after the first update";
    EXPECT_EQ (job->value ("again-after"), job->value ("again-before")) << "back after the second";
    for (const auto* run : { "again-button-1", "again-button-2" })
        EXPECT_EQ (job->value (run).rfind ("green", 0), 0u) << run << ": " << job->value (run);
}

TEST_F (SharedPedal, PipeWiresBridgeIsTakenFromForTheUpdateAndGetsItsConnectionBack)
{
    const auto bridge = job->value ("pipewire-bridge");
    ASSERT_FALSE (bridge.empty()) << "PipeWire's bridge never connected to the pedal\n" << job->excerpt();
    EXPECT_NE (job->value ("pipewire-before").find (bridge + ":"), std::string::npos) << job->value ("pipewire-before");

    const auto pedal = pedalOf (*job, "pipewire");
    EXPECT_TRUE (tookTheShippingImage (pedal));
    expectPaced (pedal);
    EXPECT_EQ (job->value ("pipewire-exit"), "0");
    EXPECT_EQ (job->value ("pipewire-running"), "yes");
    EXPECT_EQ (job->value ("pipewire-after"), job->value ("pipewire-before")) << "every connection back";
}

TEST_F (SharedPedal, BesidePipeWireAnotherProgramsNotesMidUpdateFailTheUpdate)
{
    // Through the bridge another program can reach the pedal: the update
    // sees it in the kernel's account and stops, and never says "completed".
    const auto pedal = pedalOf (*job, "intruder");
    EXPECT_GT (pedal.foreign, 0) << "the notes reached the pedal: " << describe (pedal);
    EXPECT_EQ (pedal.image, shippingImageMessages());
    EXPECT_LT (pedal.whole, pedal.image) << describe (pedal);
    const auto& screen = job->section ("intruder-screen");
    ASSERT_GE (screen.size(), 2u) << job->excerpt();
    EXPECT_EQ (screen[screen.size() - 2],
               "status Update failed: other MIDI data reached the device. Start again from step 1.");
    EXPECT_EQ (screen.back(), "completed no");
}

TEST_F (SharedPedal, BesidePipeWireEveryEndingIsToldAsOnTheRawRoad)
{
    // "EXIT WHOLE SEEN LATE BESIDE" for each update, PipeWire's bridge
    // connected to the pedal at its start.
    auto run = [] (const std::string& name)
    {
        std::istringstream fields (job->value (name));
        std::string exit, beside;
        int whole = -1, seen = -1, late = -1;
        fields >> exit >> whole >> seen >> late >> beside;
        EXPECT_EQ (beside, "yes") << name << ": the bridge was not connected to the pedal";
        return std::make_tuple (exit, whole, seen, late);
    };
    const auto whole = std::make_tuple (std::string ("0"), shortImage(), shortImage(), 0);
    const int runs = std::atoi (job->value ("pwendings-runs").c_str());
    ASSERT_GE (runs, 1) << job->excerpt();
    for (int i = 1; i <= runs; ++i)
        for (const std::string delay : { "0ms", "5ms", "50ms" })
            EXPECT_EQ (run ("pwrestart" + delay + "-" + std::to_string (i)), whole)
                << "a restart " << delay << " after the last message, run " << i;

    EXPECT_EQ (run ("pwpause"), whole) << "a 2 s pause is waited for";
    const auto [stallExit, stallWhole, stallSeen, stallLate] = run ("pwstall");
    EXPECT_EQ (stallExit, "1");
    EXPECT_EQ (stallWhole, std::atoi (job->value ("pwstall-after").c_str()));
    EXPECT_GT (stallWhole, 0);
    const auto shipped = shippingImageMessages();
    EXPECT_EQ (run ("pwbusy"), std::make_tuple (std::string ("0"), shipped, shipped, 0))
        << "the whole image on a busy machine";
    const int busyRuns = std::atoi (job->value ("pwbusyrestart-runs").c_str());
    ASSERT_GE (busyRuns, 1);
    for (int i = 1; i <= busyRuns; ++i)
        EXPECT_EQ (run ("pwbusyrestart-" + std::to_string (i)), whole)
            << "a restart the moment the last message is whole, on a busy machine, run " << i;
    EXPECT_EQ (job->value ("pwendings-running"), "yes");
}

TEST_F (SharedPedal, BesideJacksA2jmididTheWholeImageGoesAndItsConnectionStays)
{
    const auto a2j = job->value ("jack-a2j");
    ASSERT_FALSE (a2j.empty()) << "a2jmidid never connected to the pedal\n" << job->excerpt();
    EXPECT_NE (job->value ("jack-before").find (a2j + ":"), std::string::npos) << job->value ("jack-before");

    const auto pedal = pedalOf (*job, "jack");
    EXPECT_TRUE (tookTheWholeImage (pedal));
    EXPECT_EQ (job->value ("jack-exit"), "0");
    EXPECT_EQ (job->value ("jack-after"), job->value ("jack-before")) << "a2jmidid's connection as before";
    EXPECT_EQ (job->value ("jack-running"), "yes") << "jackd and a2jmidid still running";
}

TEST_F (SharedPedal, JacksOwnRawMidiDriverIsNamedAndNothingIsSent)
{
    const auto pedal = pedalOf (*job, "jackraw");
    EXPECT_EQ (pedal.seen, 0) << describe (pedal);

    const auto& screen = job->section ("jackraw-screen");
    const auto warning = std::find_if (screen.begin(), screen.end(),
                                       [] (const std::string& line) { return line.rfind ("warning ", 0) == 0; });
    ASSERT_NE (warning, screen.end()) << job->excerpt();
    EXPECT_NE (warning->find ("\"Vigilon MIDI 1\" is in use by the program jackd (process " + job->value ("jackraw-pid")
                              + "). Quit jackd, then pick the device again."),
               std::string::npos)
        << *warning;
    EXPECT_EQ (screen.back(), "completed no");
}

TEST_F (SharedPedal, AProgramThatHoldsTheDeviceItselfIsNamedAndNothingIsSent)
{
    const auto pedal = pedalOf (*job, "rawholder");
    EXPECT_EQ (pedal.seen, 0) << describe (pedal);

    const auto& screen = job->section ("rawholder-screen");
    const auto warning = std::find_if (screen.begin(), screen.end(),
                                       [] (const std::string& line) { return line.rfind ("warning ", 0) == 0; });
    ASSERT_NE (warning, screen.end()) << job->excerpt();
    const auto named = "\"Vigilon MIDI 1\" is in use by the program python3 (process " + job->value ("rawholder-pid")
                       + "). Quit python3, then pick the device again.";
    EXPECT_NE (warning->find (named), std::string::npos) << *warning;
    EXPECT_EQ (screen.back(), "completed no");
}

TEST_F (SharedPedal, NeitherClosedStandardFilesNorAKilledKeeperCostTheUpdateOrTheConnection)
{
    // "EXIT WHOLE | BEFORE | AFTER" for each way of starting.
    for (const std::string how : { "stdin", "stdout", "stderr", "all", "killed" })
    {
        const auto line = job->value ("keeper-" + how);
        const auto first = line.find (" | "), second = line.rfind (" | ");
        ASSERT_NE (first, second) << how << ": " << line << "\n" << job->excerpt();
        EXPECT_EQ (line.substr (0, first), "0 " + std::to_string (shortImage()))
            << how << ": exit 0, and the pedal had every message whole";
        const auto before = line.substr (first + 3, second - first - 3), after = line.substr (second + 3);
        EXPECT_NE (before.find ("14:0[ex][real:0]"), std::string::npos) << how << ": made with its flags: " << before;
        EXPECT_EQ (after, before) << how << ": the connection back, with its flags";
    }
}

TEST_F (SharedPedal, APedalThatPausesAgainAndAgainWithinAMessageFailsWithinItsBoundAndAStopEndsInOrder)
{
    // Four pauses of 3 s within one message, each shorter than the patience.
    auto fields = [] (const std::string& line)
    {
        const auto first = line.find (" | "), second = line.rfind (" | ");
        EXPECT_NE (first, second) << line;
        return std::make_tuple (line.substr (0, first), line.substr (first + 3, second - first - 3),
                                line.substr (second + 3));
    };

    // Left alone: the update fails as stuck within what stopping an update
    // waits for, long before the pauses are over.
    const auto [aloneMs, aloneBefore, aloneAfter] = fields (job->value ("pauses-alone"));
    const auto& screen = job->section ("pauses-alone-screen");
    ASSERT_GE (screen.size(), 2u) << job->excerpt();
    EXPECT_EQ (screen[screen.size() - 2], std::string ("status ") + BasicSysexProtocolClass::stuckStatus);
    EXPECT_EQ (screen.back(), "completed no");
    EXPECT_LT (std::atoi (aloneMs.c_str()), 2000 + 6191) << "failed within what stopping an update waits for";
    EXPECT_EQ (aloneAfter, aloneBefore) << "the connection back, with its flags";

    // Stopped by SIGTERM in the second pause: ends in order, within what
    // the stop waits for, with the connection back; never an abort.
    const auto [stopped, stoppedBefore, stoppedAfter] = fields (job->value ("pauses-stopped"));
    std::istringstream exitAndMs (stopped);
    std::string exitCode;
    int ms = -1;
    exitAndMs >> exitCode >> ms;
    EXPECT_EQ (exitCode, "1") << "SIGTERM during an update: not completed";
    EXPECT_GE (ms, 0);
    EXPECT_LT (ms, 2000 + 6191 + 1000) << "within what stopping an update waits for";
    EXPECT_EQ (job->values.count ("pauses-stopped-core"), 0u) << "no core: the program was not aborted";
    EXPECT_EQ (stoppedAfter, stoppedBefore) << "the connection back, with its flags";
    EXPECT_NE (stoppedBefore.find ("14:0[ex]"), std::string::npos) << stoppedBefore;
}
