// The program as built here, updating the pedal as a USB-MIDI device in the
// test guest while other programs are connected to its port or hold it
// (tests/vm/sharing-job.sh): a patchbay connection, PipeWire's MIDI bridge,
// and a program that has the device itself. The guest boots once for all.

#include "vm/GuestJob.h"
#include "vm/PedalRecord.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class SharedPedal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        job = new JobOutput (runJob ("sharing-job.sh", { FIRMWARE_UPDATER_BINARY, GUEST_TOOL, PEDAL_STAND_IN }, 900));
    }

    static void TearDownTestSuite()
    {
        delete job;
        job = nullptr;
    }

    void SetUp() override { ASSERT_EQ (job->exitCode, 0) << job->all.substr (0, 4000); }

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
    EXPECT_EQ (job->value ("patchbay-during"), "");
}

TEST_F (SharedPedal, PipeWiresBridgeIsTakenFromForTheUpdateAndGetsItsConnectionBack)
{
    const auto bridge = job->value ("pipewire-bridge");
    ASSERT_FALSE (bridge.empty()) << "PipeWire's bridge never connected to the pedal\n" << job->all.substr (0, 4000);
    EXPECT_NE (job->value ("pipewire-before").find (bridge + ":"), std::string::npos) << job->value ("pipewire-before");

    const auto pedal = pedalOf (*job, "pipewire");
    EXPECT_TRUE (tookTheWholeImage (pedal));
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
    EXPECT_LT (pedal.whole, 455) << describe (pedal);
    const auto& screen = job->section ("intruder-screen");
    ASSERT_GE (screen.size(), 2u) << job->all.substr (0, 4000);
    EXPECT_EQ (screen[screen.size() - 2].rfind ("status Update failed", 0), 0u) << screen[screen.size() - 2];
    EXPECT_EQ (screen.back(), "completed no");
}

TEST_F (SharedPedal, AProgramThatHoldsTheDeviceItselfIsNamedAndNothingIsSent)
{
    const auto pedal = pedalOf (*job, "rawholder");
    EXPECT_EQ (pedal.seen, 0) << describe (pedal);

    const auto& screen = job->section ("rawholder-screen");
    const auto warning = std::find_if (screen.begin(), screen.end(),
                                       [] (const std::string& line) { return line.rfind ("warning ", 0) == 0; });
    ASSERT_NE (warning, screen.end()) << job->all.substr (0, 4000);
    const auto named = "\"Vigilon MIDI 1\" is in use by the program python3 (process " + job->value ("rawholder-pid")
                       + "). Quit python3, then pick the device again.";
    EXPECT_NE (warning->find (named), std::string::npos) << *warning;
    EXPECT_EQ (screen.back(), "completed no");
}
