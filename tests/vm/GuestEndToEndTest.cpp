// The program as built here, in a virtual machine with a real ALSA sequencer:
// what a MIDI device on the other side of the port receives.

#include "firmware/FirmwareImageData.h"
#include "transfer/SysexFixtures.h"
#include "vm/GuestJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
struct Received
{
    std::vector<unsigned char> bytes;
    double at; // the guest's monotonic clock, seconds
};

/** The arguments most jobs take. */
const std::vector<std::string> programAndTool { FIRMWARE_UPDATER_BINARY, GUEST_TOOL };

/** Messages from `amidi -d -T monotonic` lines ("12.345) F0 ..."), each
    stamped with the time its F0 arrived. */
std::vector<Received> messagesFrom (const std::vector<std::string>& dump)
{
    std::vector<Received> messages;
    Received current { {}, 0.0 };
    for (auto& line : dump)
    {
        const auto paren = line.find (')');
        if (paren == std::string::npos)
            continue;
        const double at = std::stod (line.substr (0, paren));
        std::string hex;
        for (char c : line.substr (paren + 1))
            if (std::isxdigit ((unsigned char) c))
                hex += c;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        {
            const auto byte = (unsigned char) std::stoi (hex.substr (i, 2), nullptr, 16);
            if (byte == 0xF0)
                current = { {}, at };
            current.bytes.push_back (byte);
            if (byte == 0xF7)
                messages.push_back (current);
        }
    }
    return messages;
}

} // namespace

namespace
{
/** The job's receivers: raw port `chosen` got the whole image, message by
    message, unchanged and paced, and the other two got nothing. onFailure,
    when given, is what a count that does not match prints. */
void expectWholeImagePacedOnlyOn (const JobOutput& job, int chosen, const std::string& onFailure = {})
{
    for (int port = 0; port < 3; ++port)
    {
        if (port == chosen)
            continue;
        EXPECT_TRUE (messagesFrom (job.sections.at ("port" + std::to_string (port))).empty()) << "port " << port;
    }

    const auto received = messagesFrom (job.sections.at ("port" + std::to_string (chosen)));
    const auto expected = sysexMessages (firmwareImageData, firmwareImageSize);
    ASSERT_EQ (received.size(), expected.size()) << (onFailure.empty() ? job.excerpt() : onFailure);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (received[i].bytes, expected[i]) << "message " << i << ", whole and unchanged, in order";

    std::vector<double> arrivals;
    for (auto& m : received)
        arrivals.push_back (m.at);
    expectPacedArrivals (arrivals, "receiver");
}
} // namespace

TEST (RealAlsaSequencer, UnattendedUpdateDeliversTheWholeImagePacedToTheChosenPortOnly)
{
    const auto job = runJob ("transfer-job.sh", programAndTool);
    ASSERT_EQ (job.exitCode, 0) << job.all;

    // The chooser lists the guest's sequencer ports.
    const auto& devices = job.sections.at ("devices");
    for (const char* item :
         { "6\t(Disconnected)", "1\tMidi Through Port-0", "2\tVirMIDI 0-0", "3\tVirMIDI 0-1", "4\tVirMIDI 0-2" })
        EXPECT_NE (std::find (devices.begin(), devices.end(), item), devices.end()) << item << "\n" << job.all;

    EXPECT_EQ (job.values.at ("exit"), "0") << "quits by itself after a completed update";

    // Item 3 is VirMIDI 0-1, the raw device hw:0,1.
    expectWholeImagePacedOnlyOn (job, 1);
}

TEST (RealAlsaSequencer, AnInstallerNamesThePortByPartOfItsNameInAnyCase)
{
    // One argument with a blank, as an installer passes it; the name decides
    // over the position. "virmidi 0-2" is item 4, the raw device hw:0,2.
    const auto job = runJob ("transfer-job.sh", { FIRMWARE_UPDATER_BINARY, GUEST_TOOL, "--autoupdate", "--outputid",
                                                  "3", "--outputname", "virmidi 0-2" });
    ASSERT_EQ (job.exitCode, 0) << job.all;
    EXPECT_EQ (job.values.at ("exit"), "0") << "quits by itself after a completed update";
    expectWholeImagePacedOnlyOn (job, 2);
}

TEST (RealAlsaSequencer, ClosingMidRunStopsAtOnceAndNoPortSendsNothing)
{
    const auto job = runJob ("stop-job.sh", programAndTool);
    ASSERT_EQ (job.exitCode, 0) << job.all;

    // "== close <request> <end>", both on the guest's monotonic clock.
    double requested = 0, ended = 0;
    ASSERT_EQ (std::sscanf (job.values.at ("close").c_str(), "%lf %lf", &requested, &ended), 2) << job.all;

    const auto received = messagesFrom (job.sections.at ("port0"));
    char summary[200];
    std::snprintf (summary, sizeof (summary),
                   "close asked at %.3f s, program ended %.3f s later; %zu messages, the last %.3f s after the close",
                   requested, ended - requested, received.size(),
                   received.empty() ? 0.0 : received.back().at - requested);
    std::printf ("%s\n", summary);

    // The close handling waits up to 5 s for the transfer to stop and the
    // program then ends whether or not it did: ending well inside that shows
    // the transfer stopped at once. (Ending takes a few hundred milliseconds
    // on the emulated machine, more when the host is busy.)
    EXPECT_LT (ended - requested, 3.0) << "the program ends well inside the close's 5 s wait: " << summary;
    EXPECT_EQ (job.values.at ("exit"), "1") << "automatic mode, no update completed";

    ASSERT_GE (received.size(), 20u) << summary;
    EXPECT_LT (received.size(), 455u) << summary;
    const auto expected = sysexMessages (firmwareImageData, firmwareImageSize);
    for (std::size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ (received[i].bytes, expected[i]) << "message " << i;
    // A message already under way when the program took the request may
    // still arrive, and the request itself passes through the X server and
    // the event loop of an emulated machine first: one interval for each.
    EXPECT_LT (received.back().at, requested + 0.080) << "no message after the close: " << summary;

    std::string printed;
    for (auto& line : job.section ("programs-printed"))
        printed += line + "\n";
    EXPECT_EQ (job.values.at ("windows"), "2")
        << "the warning box besides the main window; found after " << job.value ("windows-after") << "\n"
        << printed;
    EXPECT_EQ (job.values.at ("emptyname-windows"), "2")
        << "--outputname \"\": the warning box; found after " << job.value ("emptyname-windows-after") << "\n"
        << printed;
    EXPECT_EQ (job.values.at ("idle"), "bytes 0") << "\"(Disconnected)\" and an empty name send nothing anywhere";
}

namespace
{
/** SysEx messages from aseqdump's "System exclusive  F0 ... F7" lines. */
std::vector<std::vector<unsigned char>> messagesFromAseqdump (const std::vector<std::string>& dump)
{
    std::vector<std::vector<unsigned char>> messages;
    for (auto& line : dump)
    {
        const auto at = line.find ("System exclusive");
        if (at == std::string::npos)
            continue;
        std::istringstream hex (line.substr (at + 16));
        std::vector<unsigned char> bytes;
        std::string byte;
        while (hex >> byte)
            bytes.push_back ((unsigned char) std::stoi (byte, nullptr, 16));
        messages.push_back (bytes);
    }
    return messages;
}

::testing::AssertionResult isAPrefixOfTheImage (const std::vector<std::vector<unsigned char>>& received)
{
    const auto expected = sysexMessages (firmwareImageData, firmwareImageSize);
    if (received.size() > expected.size())
        return ::testing::AssertionFailure() << received.size() << " messages, more than the image has";
    for (std::size_t i = 0; i < received.size(); ++i)
        if (received[i] != expected[i])
            return ::testing::AssertionFailure() << "message " << i << " is not the image's";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (RealAlsaSequencer, AReceiverThatGoesAwayMidRunIsNeverReportedAsUpdated)
{
    const auto job = runJob ("vanish-job.sh", programAndTool);
    ASSERT_EQ (job.exitCode, 0) << job.all;
    ASSERT_EQ (job.values.at ("item"), "6") << "aseqdump after the five kernel ports: " << job.excerpt();

    const auto received = messagesFromAseqdump (job.sections.at ("dump"));
    std::printf ("the receiver took %zu messages before it went away\n", received.size());
    EXPECT_GE (received.size(), 100u);
    EXPECT_LT (received.size(), 455u);
    EXPECT_TRUE (isAPrefixOfTheImage (received));

    EXPECT_EQ (job.values.at ("windows"), "1")
        << "18 s later the program still shows its window: it does not quit by itself";
    EXPECT_EQ (job.values.at ("exit"), "1") << "closed by the user after a failed automatic update";
}

TEST (RealAlsaSequencer, AnotherProgramCannotCutTheConnectionUnnoticed)
{
    const auto job = runJob ("disconnect-job.sh", programAndTool);
    ASSERT_EQ (job.exitCode, 0) << job.all;
    ASSERT_FALSE (job.values.at ("sender").empty()) << job.excerpt();

    const auto received = messagesFrom (job.sections.at ("port1"));
    std::vector<std::vector<unsigned char>> bytes;
    for (auto& m : received)
        bytes.push_back (m.bytes);
    const auto& said = job.sections.at ("disconnect");
    std::printf ("aconnect -d: exit %s (%s); the device took %zu messages; the program exited with %s\n",
                 job.values.at ("disconnect").c_str(), said.empty() ? "" : said.front().c_str(), bytes.size(),
                 job.values.at ("exit").c_str());
    EXPECT_TRUE (isAPrefixOfTheImage (bytes));

    // Either the connection could not be removed and the whole image
    // arrived, or the run stopped: never a success with anything missing.
    if (job.values.at ("exit") == "0")
    {
        EXPECT_EQ (bytes.size(), 455u) << "reported as updated with messages missing";
    }
    if (job.values.at ("disconnect") != "0")
    {
        EXPECT_EQ (job.values.at ("exit"), "0") << "nothing was cut, so the update completes";
    }
}

TEST (RealAlsaSequencerUnderWine, TheWindowsProgramDeliversTheWholeImagePacedToTheChosenPortOnly)
{
    ASSERT_EQ (access (WINDOWS_PROGRAM, R_OK), 0)
        << "no " << WINDOWS_PROGRAM << ": build it first (./scripts/build-windows)";
    std::string prefix;
    {
        std::FILE* pipe = popen ((std::string ("'") + VM_DIR + "/prepare-wine-prefix'").c_str(), "r");
        ASSERT_NE (pipe, nullptr);
        char line[4096] = {};
        if (std::fgets (line, sizeof (line), pipe) != nullptr)
            prefix = std::string (line, std::strcspn (line, "\n"));
        ASSERT_EQ (pclose (pipe), 0);
    }

    const auto job = runJob ("wine-job.sh", { WINDOWS_PROGRAM, GUEST_TOOL, prefix }, 700);
    ASSERT_EQ (job.exitCode, 0) << job.excerpt();

    // Wine lists the sequencer's writable ports in client order: item 3 is
    // VirMIDI 0-1, as for the Linux program. Its neighbours get nothing.
    std::printf ("the whole image %s s after wine started\n", job.values.at ("waited").c_str());
    expectWholeImagePacedOnlyOn (job, 1, "wine said:\n" + ::testing::PrintToString (job.sections.at ("wine")));

    // Windows hands the program its command line as typed, quotes and all:
    // an empty --outputname stays empty there too.
    EXPECT_EQ (job.values.at ("emptyname-shown"), "yes") << "the main window came up";
    EXPECT_EQ (job.values.at ("emptyname-bytes"), "0") << "--outputid 3 --outputname \"\" sends nothing";
}
