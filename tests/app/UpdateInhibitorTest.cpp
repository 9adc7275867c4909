// Suspend and shutdown wait for an update: logind's lock as logind sees it,
// with python3-dbusmock's logind template on a private bus standing in for
// the system's, and the update screen over fake MIDI outputs.

#include "app/UpdateInhibitor.h"
#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "screen/ContentComp.h"
#include "support/AutoUpdateGuard.h"
#include "support/ChildProgram.h"
#include "support/MessageLoop.h"
#include "transfer/ProtocolBaseClass.h"
#include "transfer/SysexFixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
std::string commandOutput (const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            out += buffer;
        pclose (pipe);
    }
    return out;
}

/** A bus of its own, with logind's stand-in on it, as the system bus of this process. */
class StandInLogind : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto started = commandOutput ("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const auto newline = started.find ('\n');
        ASSERT_NE (newline, std::string::npos) << "dbus-daemon: " << started;
        address = started.substr (0, newline);
        busPid = std::atoi (started.c_str() + newline + 1);
        ASSERT_GT (busPid, 0) << started;
        setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        // Debian's python3, which has the module (not another on the PATH).
        logind = std::make_unique<ChildProgram> (
            "/usr/bin/python3", std::vector<std::string> { "-m", "dbusmock", "--system", "--template", "logind" },
            "/dev/null", "/dev/null");
        ASSERT_TRUE (pumpUntil ([] { return listInhibitors().find ("array") != std::string::npos; }, 20000))
            << "logind's stand-in did not come up";
    }

    static void TearDownTestSuite()
    {
        logind.reset();
        if (busPid > 0)
            kill (busPid, SIGTERM);
        unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
    }

    /** What logind's ListInhibitors answers, as dbus-send prints it. */
    static std::string listInhibitors()
    {
        return commandOutput ("dbus-send --bus='" + address
                              + "' --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "
                                "org.freedesktop.login1.Manager.ListInhibitors 2>&1");
    }

    /** Whether logind holds the program's lock now. */
    static bool lockHeld()
    {
        // The stand-in lets go of a lock once its descriptor is closed, on
        // its own main loop: a moment after the close.
        const auto list = listInhibitors();
        return list.find ("\"Updating the pedal's firmware\"") != std::string::npos;
    }

    static bool lockHeldSoon (bool expected)
    {
        return pumpUntil ([expected] { return lockHeld() == expected; }, 10000);
    }

    static inline std::string address;
    static inline pid_t busPid = -1;
    static inline std::unique_ptr<ChildProgram> logind;
};
} // namespace

TEST_F (StandInLogind, TheLockBlocksSleepAndShutdownInTheProgramsNameUntilLetGo)
{
    {
        UpdateInhibitor inhibitor;
        EXPECT_TRUE (inhibitor.isHeld());
        const auto list = listInhibitors();
        for (const auto* field :
             { "\"sleep:shutdown\"", "\"FirmwareUpdater\"", "\"Updating the pedal's firmware\"", "\"block\"" })
            EXPECT_NE (list.find (field), std::string::npos) << field << " in\n" << list;
    }
    EXPECT_TRUE (lockHeldSoon (false)) << "let go:\n" << listInhibitors();
}

TEST_F (StandInLogind, WithoutABusOrWithoutLogindNothingIsHeldAndNothingFails)
{
    // In a child of this process, as the stand-in is stopped for the second.
    for (const auto* bus : { "unix:path=/nonexistent/bus", "" })
    {
        const auto child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            if (*bus != 0)
                setenv ("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
            else
                kill (logind->pid(), SIGSTOP); // a bus whose logind does not answer: not at all within the wait
            const bool held = UpdateInhibitor().isHeld();
            if (*bus == 0)
                kill (logind->pid(), SIGCONT);
            _exit (held ? 1 : 0);
        }
        int status = -1;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << (*bus != 0 ? bus : "logind not answering");
    }
}

TEST_F (StandInLogind, AnUpdateHoldsTheLockFromItsStartToEachEnd)
{
    AutoUpdateGuard guard;
    FakeMidiDevices devices { { "A", "B" } };
    // 60 messages, 2.4 s a run: long enough to look at the lock during it on a loaded machine.
    const auto image = sysexImage (std::vector<int> (60, 64));
    auto screen = std::make_unique<ContentComp> ("", devices);
    screen->firmwareImage->data = image.data();
    screen->firmwareImage->size = (juce::uint32) image.size();
    static_cast<MidiInterfaceClass*> (screen->deviceInterface.get())->getOutputSelector()->setSelectedId (1);
    pumpMessages();
    EXPECT_FALSE (lockHeld()) << "nothing held before an update";

    // Completed. (A click reaches the button through the message loop.)
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return screen->protocol->isRunUnderWay(); }));
    EXPECT_TRUE (lockHeld()) << "held from the start";
    ASSERT_TRUE (pumpUntil ([&] { return devices.sentTo ("A").size() >= 20; }));
    EXPECT_TRUE (lockHeld()) << "and during the run";
    ASSERT_TRUE (pumpUntil ([&] { return ! screen->protocol->isRunUnderWay(); }, 20000));
    EXPECT_TRUE (screen->hasCompletedAnUpdate());
    EXPECT_TRUE (lockHeldSoon (false)) << "let go once completed";

    // Failed: the device stops taking data.
    devices.takeSentTo ("A");
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return devices.sentTo ("A").size() >= 3; }));
    EXPECT_TRUE (lockHeld());
    devices.stall ("A");
    ASSERT_TRUE (pumpUntil ([&] { return ! screen->protocol->isRunUnderWay(); }, 20000));
    EXPECT_FALSE (screen->hasCompletedAnUpdate());
    EXPECT_TRUE (lockHeldSoon (false)) << "let go once failed";

    // Stopped: the program ends mid-run (closing the window, or a signal,
    // which the program turns into a close).
    static_cast<MidiInterfaceClass*> (screen->deviceInterface.get())->getOutputSelector()->setSelectedId (2);
    pumpMessages();
    screen->updateButton->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return devices.sentTo ("B").size() >= 3; }));
    EXPECT_TRUE (lockHeld());
    screen.reset();
    EXPECT_TRUE (lockHeldSoon (false)) << "let go when the program ends";
}
