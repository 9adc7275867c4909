// The real program started as a process on the test display, as a user or an
// installer starts it.

#include "support/ChildProgram.h"
#include "support/X11Desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
const std::string title = "Vigilon version 1.0.05 - R706";

std::vector<TopLevelWindow> waitForWindows (X11Desktop& desktop, pid_t pid, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        // The window is mapped a moment before it is given its title.
        auto windows = desktop.windowsOf (pid);
        const bool titled = ! windows.empty() && ! windows[0].title.empty();
        if (titled || std::chrono::steady_clock::now() >= end)
            return windows;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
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

    ChildProgram second (FIRMWARE_UPDATER_BINARY, { "--autoupdate" });
    bool secondShowedAWindow = false;
    std::optional<int> secondExit;
    for (int waited = 0; ! secondExit && waited < 15000; waited += 20)
    {
        secondShowedAWindow = secondShowedAWindow || ! desktop.windowsOf (second.pid()).empty();
        secondExit = second.waitForExit (20);
    }
    EXPECT_EQ (secondExit, std::optional<int> (0));
    EXPECT_FALSE (secondShowedAWindow);
    EXPECT_EQ (desktop.windowsOf (first.pid()).size(), 1u) << "the first instance goes on";
    EXPECT_FALSE (first.waitForExit (0).has_value());

    desktop.requestClose (windows[0].id);
    EXPECT_EQ (first.waitForExit (10000), std::optional<int> (0));
}

TEST (Program, CloseRequestEndsItWithExitCodeZero)
{
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, {});

    const auto windows = waitForWindows (desktop, program.pid());
    ASSERT_EQ (windows.size(), 1u) << describe (program);

    desktop.requestClose (windows[0].id);
    EXPECT_EQ (program.waitForExit (10000), std::optional<int> (0));
    EXPECT_TRUE (desktop.windowsOf (program.pid()).empty());
}
