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
    // This machine has no MIDI outputs: item 1 is "(Disconnected)". The
    // warning box's one button has the focus: Return and Space press it, and
    // Escape closes the box as well; Tab shows the focus on the button.
    X11Desktop desktop;
    for (const auto key : { XK_Return, XK_space, XK_Escape })
    {
        const auto keyName = key == XK_Return ? "Return" : key == XK_space ? "Space" : "Escape";
        ChildProgram program (FIRMWARE_UPDATER_BINARY, { "--autoupdate" });

        const auto windows = waitForWindows (desktop, program.pid(), 2);
        ASSERT_EQ (windows.size(), 2u) << "the main window and the warning box; " << describe (program);
        const auto* box = find (windows, false);
        ASSERT_NE (box, nullptr);

        const auto boxArea = desktop.settledGeometry (box->id);
        ASSERT_FALSE (boxArea.isEmpty());

        if (key == XK_Return)
        {
            desktop.pressKey (XK_Tab, boxArea.getCentreX(), boxArea.getCentreY());
            std::this_thread::sleep_for (std::chrono::milliseconds (400));
            desktop.sync();
            const auto outline = desktop.areaShowing (boxArea, juce::Colour (0xFF1F5FCC));
            EXPECT_FALSE (outline.isEmpty()) << "the focused button's outline";
            EXPECT_LT (outline.getWidth(), boxArea.getWidth() / 2) << "around the button only";
        }

        // A box that has only just appeared may not take keys yet, so press
        // again as a user would.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (desktop.windowsOf (program.pid()).size() > 1 && std::chrono::steady_clock::now() < end)
        {
            desktop.pressKey (key, boxArea.getCentreX(), boxArea.getCentreY());
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        }

        const auto remaining = desktop.windowsOf (program.pid());
        ASSERT_EQ (remaining.size(), 1u) << keyName << " closes the box";
        EXPECT_EQ (remaining[0].title, title);
        EXPECT_FALSE (program.waitForExit (300).has_value()) << "the program goes on after the warning";

        EXPECT_EQ (closeAndWait (desktop, remaining[0].id, program), std::optional<int> (1))
            << "automatic mode, no update completed";
    }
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

TEST (Program, HelpVersionAndListAnswerOnTheTerminalWithoutAWindow)
{
    // Asked for on a terminal, with anything else on the command line, and
    // while another copy of the program runs: the answer at once, exit 0,
    // and no window.
    X11Desktop desktop;
    ChildProgram running (FIRMWARE_UPDATER_BINARY, {});
    ASSERT_FALSE (waitForWindows (desktop, running.pid()).empty()) << describe (running);

    const auto output = juce::File::createTempFile (".txt");
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> texts;
    } cases[] = {
        { { "--help" },
          { "Usage: FirmwareUpdater [--autoupdate [--outputid N | --outputname TEXT]]\n", "\n  --autoupdate ",
            "\n  --outputid N ", "\n  --outputname TEXT ", "\nExit codes with --autoupdate:\n  0  ", "\n  1  ",
            "\n  2  ", "\nThe manual: man FirmwareUpdater" } },
        { { "--autoupdate", "--outputname", "Vigilon", "--help" }, { "Usage: FirmwareUpdater " } },
        { { "--version" }, { "FirmwareUpdater 1.0.0\nFirmware: Vigilon version 1.0.05 - R706\n" } },
        { { "--version", "--help" }, { "FirmwareUpdater 1.0.0\n" } },
        { { "--autoupdate", "--list" }, {} }, // this machine has no MIDI outputs: an empty list
    };
    for (const auto& c : cases)
    {
        ChildProgram program (FIRMWARE_UPDATER_BINARY, c.arguments, {}, output.getFullPathName().toStdString());
        bool showedAWindow = false;
        std::optional<int> exit;
        for (int waited = 0; ! exit && waited < 10000; waited += 20)
        {
            showedAWindow = showedAWindow || ! desktop.windowsOf (program.pid()).empty();
            exit = program.waitForExit (20);
        }
        const auto printed = output.loadFileAsString().toStdString();
        EXPECT_EQ (exit, std::optional<int> (0)) << c.arguments.back();
        EXPECT_FALSE (showedAWindow) << c.arguments.back();
        for (const auto& text : c.texts)
            EXPECT_NE (printed.find (text), std::string::npos) << "\"" << text << "\" in:\n" << printed;
        if (c.arguments.front() == "--version")
        {
            EXPECT_EQ (printed.find ("Usage"), std::string::npos) << "the first of them counts";
        }
    }
    output.deleteFile();

    EXPECT_EQ (desktop.windowsOf (running.pid()).size(), 1u) << "the running copy goes on";
    EXPECT_EQ (closeAndWait (desktop, desktop.windowsOf (running.pid()).at (0).id, running), std::optional<int> (0));
}

TEST (Program, AfterAClickOnTheWindowsEmptyPartTheFirstTabGoesToTheList)
{
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, {});
    const auto windows = waitForWindows (desktop, program.pid());
    ASSERT_EQ (windows.size(), 1u) << describe (program);
    const auto area = desktop.settledGeometry (windows[0].id);
    const juce::Colour focus { 0xFF1F5FCC };

    // Below the bar, where nothing but the notes' empty line is.
    desktop.click (area.getX() + 20, area.getBottom() - 20);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    desktop.pressKey (XK_Tab, area.getCentreX(), area.getCentreY());
    juce::Rectangle<int> outlined;
    for (int waited = 0; outlined.isEmpty() && waited < 5000; waited += 100)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        desktop.sync();
        outlined = desktop.areaShowing (area, focus);
    }
    EXPECT_GT (outlined.getWidth(), area.getWidth() * 3 / 4) << "the list, across the window, not Help";

    EXPECT_EQ (closeAndWait (desktop, windows[0].id, program), std::optional<int> (0));
}

TEST (Program, TheKeyboardShowsWhereItsFocusIsAndPressesButtons)
{
    // This machine has no MIDI outputs: the list shows "(Disconnected)" and
    // the update button is disabled, so Tab goes from the list to Help.
    X11Desktop desktop;
    ChildProgram program (FIRMWARE_UPDATER_BINARY, {});
    const auto windows = waitForWindows (desktop, program.pid());
    ASSERT_EQ (windows.size(), 1u) << describe (program);
    const auto area = desktop.settledGeometry (windows[0].id);
    ASSERT_EQ (area.getWidth(), 650);
    const int x = area.getCentreX(), y = area.getCentreY();
    const juce::Colour focus { 0xFF1F5FCC };

    auto outlineAfter = [&] (std::function<void()> keys)
    {
        keys();
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        desktop.sync();
        return desktop.areaShowing (area, focus);
    };

    EXPECT_TRUE (desktop.areaShowing (area, focus).isEmpty()) << "no outline before a key";

    // Nothing has the focus yet: the first Tab goes to the list, across the window.
    const auto list = outlineAfter ([&] { desktop.pressKey (XK_Tab, x, y); });
    EXPECT_GT (list.getWidth(), area.getWidth() * 3 / 4) << "the list, across the window";
    const auto help = outlineAfter ([&] { desktop.pressKey (XK_Tab, x, y); });
    EXPECT_LT (help.getWidth(), 110) << "the Help button";
    EXPECT_GT (help.getX(), area.getCentreX()) << "the Help button, at the top right";
    EXPECT_LT (help.getY(), list.getY());
    EXPECT_EQ (outlineAfter ([&] { desktop.pressShiftedKey (XK_Tab, x, y); }), list) << "Shift+Tab: back to the list";
    EXPECT_EQ (outlineAfter ([&] { desktop.pressKey (XK_Tab, x, y); }), help);

    // Space and Return press the focused Help button; Escape closes the help
    // window. Without a window manager a new window does not get the
    // keyboard by itself: a click in it gives it the keys.
    for (const auto key : { XK_space, XK_Return })
    {
        const auto keyName = key == XK_space ? "Space" : "Return";
        for (int tabs = 0; tabs < 4 && outlineAfter ([] {}) != help; ++tabs)
            desktop.pressKey (XK_Tab, x, y);
        ASSERT_EQ (outlineAfter ([] {}), help) << "Tab reaches Help again";
        desktop.pressKey (key, x, y);
        const auto both = desktop.waitForWindows (program.pid(), 5000, [] (auto& w) { return w.size() == 2; });
        ASSERT_EQ (both.size(), 2u) << keyName << " opens the help window";
        const auto* helpWindow = find (both, false);
        ASSERT_NE (helpWindow, nullptr);
        const auto helpArea = desktop.settledGeometry (helpWindow->id);
        desktop.click (helpArea.getCentreX(), helpArea.getCentreY());
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        desktop.pressKey (XK_Escape, helpArea.getCentreX(), helpArea.getCentreY());
        const auto one = desktop.waitForWindows (program.pid(), 5000, [] (auto& w) { return w.size() == 1; });
        EXPECT_EQ (one.size(), 1u) << "Escape closes the help window";
    }

    // A mouse click ends the keyboard's outline; the screen is as a mouse user knows it.
    desktop.click (area.getX() + 20, area.getBottom() - 20);
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    desktop.sync();
    EXPECT_TRUE (desktop.areaShowing (area, focus).isEmpty());

    EXPECT_EQ (closeAndWait (desktop, windows[0].id, program), std::optional<int> (0));
}
