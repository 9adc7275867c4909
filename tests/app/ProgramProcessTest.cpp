// The real program started as a process on the test display, as a user or an
// installer starts it.

#include "support/ChildProgram.h"
#include "support/X11Desktop.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>

#include <chrono>
#include <thread>

namespace
{
const std::string title = "Vigilon version 1.0.05 - R706";

/** The process's viewable windows once there are `count` of them and the main
    one has its title (a window is mapped a moment before it gets its title). */
std::vector<TopLevelWindow> waitForWindows (X11Desktop& desktop, pid_t pid, std::size_t count = 1)
{
    return desktop.waitForWindows (pid, 15000,
                                   [count] (auto& windows)
                                   {
                                       const bool titled = std::any_of (windows.begin(), windows.end(),
                                                                        [] (auto& w) { return w.title == title; });
                                       return titled && windows.size() >= count;
                                   });
}

const TopLevelWindow* find (const std::vector<TopLevelWindow>& windows, bool titledMain)
{
    for (auto& w : windows)
        if ((w.title == title) == titledMain)
            return &w;
    return nullptr;
}

/** Asks the window to close once, as a window manager does when its close
    button is clicked, and waits for the program to end. */
std::optional<int> closeAndWait (X11Desktop& desktop, unsigned long window, ChildProgram& program,
                                 int timeoutMs = 10000)
{
    desktop.requestClose (window);
    return program.waitForExit (timeoutMs);
}

std::string describe (ChildProgram& program)
{
    const auto code = program.waitForExit (0);
    return code ? "the program ended with exit code " + std::to_string (*code) : "the program is still running";
}

} // namespace

TEST (Program, ShowsOneTitledWindowAndRefusesASecondInstance)
{
    X11Desktop desktop;
    ChildProgram first (FIRMWARE_UPDATER_BINARY, {});

    const auto windows = waitForWindows (desktop, first.pid());
    ASSERT_EQ (windows.size(), 1u) << "one top-level window; " << describe (first);
    EXPECT_EQ (windows[0].title, title);

    // A second start hands over to the first and does nothing: an installer
    // that asked for an update hears that nothing was done (2); a plain
    // start ends with 0.
    for (const auto& [arguments, exitCode] :
         { std::pair<std::vector<std::string>, int> { { "--autoupdate", "--outputname", "Vigilon" }, 2 },
           std::pair<std::vector<std::string>, int> { {}, 0 } })
    {
        ChildProgram second (FIRMWARE_UPDATER_BINARY, arguments);
        bool secondShowedAWindow = false;
        std::optional<int> secondExit;
        for (int waited = 0; ! secondExit && waited < 15000; waited += 20)
        {
            secondShowedAWindow = secondShowedAWindow || ! desktop.windowsOf (second.pid()).empty();
            secondExit = second.waitForExit (20);
        }
        EXPECT_EQ (secondExit, std::optional<int> (exitCode)) << arguments.size() << " arguments";
        EXPECT_FALSE (secondShowedAWindow);
        EXPECT_EQ (desktop.windowsOf (first.pid()).size(), 1u) << "the first instance goes on";
        EXPECT_FALSE (first.waitForExit (0).has_value());
    }

    EXPECT_EQ (closeAndWait (desktop, windows[0].id, first), std::optional<int> (0));
}

TEST (Program, CloseRequestEndsItWithExitCodeZero)
{
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, {});

    const auto windows = waitForWindows (desktop, program.pid());
    ASSERT_EQ (windows.size(), 1u) << describe (program);

    EXPECT_EQ (closeAndWait (desktop, windows[0].id, program), std::optional<int> (0));
    EXPECT_TRUE (desktop.windowsOf (program.pid()).empty());
}

TEST (Program, AutomaticModeWithoutAnOutputWarnsThenGoesOnAndExitsWith1WhenClosed)
{
    // This machine has no MIDI outputs: item 1 is "(Disconnected)".
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, { "--autoupdate" });

    const auto windows = waitForWindows (desktop, program.pid(), 2);
    ASSERT_EQ (windows.size(), 2u) << "the main window and the warning box; " << describe (program);
    const auto* box = find (windows, false);
    ASSERT_NE (box, nullptr);

    const auto boxArea = desktop.geometry (box->id);
    ASSERT_FALSE (boxArea.isEmpty());

    // Return presses the box's one button. A box that has only just appeared
    // may not take keys yet, so press again as a user would.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (desktop.windowsOf (program.pid()).size() > 1 && std::chrono::steady_clock::now() < end)
    {
        desktop.pressKey (XK_Return, boxArea.getCentreX(), boxArea.getCentreY());
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }

    const auto remaining = desktop.windowsOf (program.pid());
    ASSERT_EQ (remaining.size(), 1u) << "the box is gone";
    EXPECT_EQ (remaining[0].title, title);
    EXPECT_FALSE (program.waitForExit (300).has_value()) << "the program goes on after the warning";

    EXPECT_EQ (closeAndWait (desktop, remaining[0].id, program), std::optional<int> (1))
        << "automatic mode, no update completed";
}

TEST (Program, ATerminationSignalEndsItAsAQuitRequestDoes)
{
    // As when the desktop session ends or an installer gives up: the program
    // quits in order (and so gives back what it holds) with its own exit code.
    X11Desktop desktop;
    for (const auto& [arguments, exitCode] : { std::pair<std::vector<std::string>, int> { {}, 0 },
                                               std::pair<std::vector<std::string>, int> { { "--autoupdate" }, 1 } })
    {
        ChildProgram program (FIRMWARE_UPDATER_BINARY, arguments);
        ASSERT_FALSE (waitForWindows (desktop, program.pid()).empty()) << describe (program);
        for (const int signal : { SIGTERM, SIGHUP })
            if (arguments.empty() == (signal == SIGTERM))
                kill (program.pid(), signal);
        EXPECT_EQ (program.waitForExit (10000), std::optional<int> (exitCode)) << arguments.size() << " arguments";
    }
}

TEST (Program, MalformedUtf8ArgumentsAreReadSafely)
{
    // An overlong NUL made JUCE copy more of an argument than it had room for.
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, { "\xC0\x80" + std::string (40, 'A'), "--outputid", "\xF0\x9F" });

    const auto windows = waitForWindows (desktop, program.pid());
    ASSERT_EQ (windows.size(), 1u) << describe (program);
    EXPECT_EQ (windows[0].title, title);

    EXPECT_EQ (closeAndWait (desktop, windows[0].id, program), std::optional<int> (0));
}
