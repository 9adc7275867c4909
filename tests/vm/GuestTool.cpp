// Helpers that the end-to-end tests run inside the guest:
//
//   guest_tool desktop          makes the display's window-manager atoms, as a desktop
//                               session would before any program starts
//   guest_tool devices          prints the device chooser's items, one "id<TAB>text" a line,
//                               exactly as the program lists them
//   guest_tool close PID        waits for PID's titled window, asks it once to close (as a
//                               window manager does), waits up to 10 s for PID to end, and
//                               prints the monotonic times of the request and of the end
//   guest_tool windows PID N    waits up to 30 s for PID to show N windows; prints how many it shows
//   guest_tool pick PID N       in PID's main window, as a user would: clicks the device chooser and, in
//                               the menu that opens, the N-th device (counted from 1)
//   guest_tool click-update PID clicks PID's update button
//   guest_tool click PID X Y    clicks PID's main window at X, Y of its screen, as a user would
//   guest_tool keys PID KEY...  presses the keys (X keysym names: Tab, Down, Return, space, Escape,
//                               with Shift held as shift+Tab; a number waits that many seconds; "quick",
//                               50 ms between the keys after it, not 300; "main", on once the window
//                               manager sends keys to the main window, within 10 s) with the pointer in
//                               PID's main window, as a keyboard user would
//   guest_tool focus PID        where the keyboard's outline is in PID's main window: list, update, help or
//                               none, and the title of the window that keys go to
//   guest_tool button PID       what PID's update button looks like: "green" or "red", and its colour
//   guest_tool follow NAME      the device chooser in this process, on the system's MIDI: prints
//                               "listed ID" once an output NAME is in its list, opens it, and prints
//                               "closed, showing TEXT" once it has been closed (each within 20 s)
//   guest_tool send NAME        opens the output the device list names NAME as the program does, then
//                               for each line "send" on its input sends a short SysEx message and prints
//                               "delivered", "failed", "left" (it went out and the device left),
//                               "disturbed" (other data went along) or "timed out"
//   guest_tool update NAME [SECONDS [WAIT-MS]]
//                               the program's update screen in this process, on the system's MIDI, started
//                               as "--autoupdate --outputname NAME" would: prints "status TEXT" for each
//                               status line it shows, "warning TITLE | MESSAGE" for a warning box (its
//                               line breaks as "\n"), and at
//                               the end "completed yes" or "completed no"; then for SECONDS more
//                               "notes AT TEXT" each time the notes under the bar change (AT: seconds
//                               since it showed the run completed), with WAIT-MS for the pedal's restart in place of 30 s

#include "ports/MidiInterfaceClass.h"
#include "screen/ContentComp.h"
#include "support/X11Desktop.h"

#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace
{
int listDevices()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    MidiInterfaceClass midi (false, true);
    auto& box = *midi.getOutputSelector();
    for (int i = 0; i < box.getNumItems(); ++i)
        std::printf ("%d\t%s\n", box.getItemId (i), box.getItemText (i).toRawUTF8());
    return 0;
}

std::vector<TopLevelWindow> waitFor (X11Desktop& desktop, pid_t pid, std::size_t count)
{
    return desktop.waitForWindows (pid, 30000, [count] (auto& windows) { return windows.size() >= count; });
}

// The process's main window: its first with a title (JUCE's menus have
// none); waited for as waitFor does. An empty title when there is none.
TopLevelWindow mainWindowOf (X11Desktop& desktop, pid_t pid)
{
    for (auto& w : waitFor (desktop, pid, 1))
        if (! w.title.empty())
            return w;
    return {};
}

double monotonicNow()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec / 1e9;
}

// Still running: neither gone nor a zombie waiting for its parent.
bool running (pid_t pid)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", (int) pid);
    std::FILE* f = std::fopen (path, "r");
    if (f == nullptr)
        return false;
    char line[512] = {};
    const bool read = std::fgets (line, sizeof (line), f) != nullptr;
    std::fclose (f);
    const char* state = read ? std::strrchr (line, ')') : nullptr;
    return state != nullptr && state[1] == ' ' && state[2] != 'Z' && state[2] != 'X';
}

int closeWindow (pid_t pid)
{
    X11Desktop desktop;
    const auto main = mainWindowOf (desktop, pid);
    if (main.title.empty())
    {
        std::fprintf (stderr, "no titled window of process %d\n", (int) pid);
        return 1;
    }
    const double requested = monotonicNow();
    desktop.requestClose (main.id);
    while (running (pid) && monotonicNow() - requested < 10.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    std::printf ("%.6f %.6f\n", requested, monotonicNow());
    return 0;
}

int countWindows (pid_t pid, std::size_t count)
{
    X11Desktop desktop;
    std::printf ("%zu\n", waitFor (desktop, pid, count).size());
    return 0;
}

// Where things are in the main window: inside JUCE's own title bar (26
// pixels) and resizable border (4), the screen lays out a 642 x 366 area.
juce::Point<int> inMainWindow (X11Desktop& desktop, pid_t pid, juce::Point<int> contentPoint)
{
    const auto main = mainWindowOf (desktop, pid);
    if (main.title.empty())
        return {};
    return desktop.settledGeometry (main.id).getPosition() + juce::Point<int> (4, 26 + 4) + contentPoint;
}

// As a hand does: on the spot a moment before the click, which JUCE's
// menus need to see where the pointer is, and that a menu ignores in its
// first quarter of a second anyway.
void clickLikeAUser (X11Desktop& desktop, juce::Point<int> at)
{
    desktop.moveTo (at.x, at.y);
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    desktop.click (at.x, at.y);
}

int pickDevice (pid_t pid, int n)
{
    X11Desktop desktop;
    // The chooser: x 10, y 105 + 20 for its label, 622 x 30.
    const auto chooser = inMainWindow (desktop, pid, { 10 + 311, 125 + 15 });
    if (chooser.isOrigin())
        return 1;
    const auto before = desktop.windowsOf (pid).size();
    clickLikeAUser (desktop, chooser);

    // Its menu is a window of its own: "(Disconnected)" first, a separator,
    // then the devices. Items are as high as the chooser's text (28), the
    // separator half that, inside a border of 2.
    const auto windows = desktop.waitForWindows (pid, 10000, [&] (auto& w) { return w.size() > before; });
    for (auto& w : windows)
    {
        if (w.title != "menu") // as JUCE names it
            continue;
        const auto menu = desktop.settledGeometry (w.id);
        clickLikeAUser (desktop, { menu.getCentreX(), menu.getY() + 2 + 28 + 14 + (n - 1) * 28 + 14 });
        // Gone once the pick is made.
        desktop.waitForWindows (pid, 5000, [&] (auto& left) { return left.size() <= before; });
        return 0;
    }
    std::fprintf (stderr, "no menu opened\n");
    return 1;
}

int clickUpdate (pid_t pid)
{
    X11Desktop desktop;
    // The update button: x 642 - 104, y 215, 94 x 30.
    const auto button = inMainWindow (desktop, pid, { 538 + 47, 215 + 15 });
    if (button.isOrigin())
        return 1;
    clickLikeAUser (desktop, button);
    return 0;
}

int clickAt (pid_t pid, int x, int y)
{
    X11Desktop desktop;
    const auto at = inMainWindow (desktop, pid, { x, y });
    if (at.isOrigin())
        return 1;
    clickLikeAUser (desktop, at);
    return 0;
}

// Keys as a user presses them, the pointer resting in the main window (in
// its free lower left corner), 300 ms apart; each an X keysym's name, or a
// number of seconds to wait, or "quick", after which the keys come 50 ms
// apart (a user running down a list), or "main": on once the window manager
// has given the main window the keys (a user sees its title bar light up),
// as after another window of the program has closed.
int pressKeys (pid_t pid, int count, char** keys)
{
    X11Desktop desktop;
    const auto at = inMainWindow (desktop, pid, { 20, 340 });
    if (at.isOrigin())
        return 1;
    int gapMs = 300;
    for (int i = 0; i < count; ++i)
    {
        if (std::strcmp (keys[i], "quick") == 0)
        {
            gapMs = 50;
            continue;
        }
        if (std::strcmp (keys[i], "main") == 0)
        {
            const auto main = mainWindowOf (desktop, pid);
            for (int waited = 0; ! main.title.empty() && waited < 10000; waited += 50)
            {
                if (desktop.keyboardWindowTitle() == main.title)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
            continue;
        }
        if (std::isdigit ((unsigned char) keys[i][0]))
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (std::atoi (keys[i]) * 1000));
            continue;
        }
        const bool shifted = std::strncmp (keys[i], "shift+", 6) == 0;
        const auto keysym = XStringToKeysym (keys[i] + (shifted ? 6 : 0));
        if (keysym == NoSymbol)
            return 1;
        if (shifted)
            desktop.pressShiftedKey (keysym, at.x, at.y);
        else
            desktop.pressKey (keysym, at.x, at.y);
        std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
    }
    return 0;
}

// Where the keyboard's outline is in the main window: "list", "update",
// "help" or "none", with its rectangle in the window's content, and the
// title of the window that keys go to.
int focusOutline (pid_t pid)
{
    X11Desktop desktop;
    const auto origin = inMainWindow (desktop, pid, { 0, 0 });
    if (origin.isOrigin())
        return 1;
    const auto area = desktop.areaShowing ({ origin.x, origin.y, 642, 366 }, ScreenLook::focusColour)
                          .translated (-origin.x, -origin.y);
    const char* what = area.isEmpty() ? "none" : area.getY() < 60 ? "help" : area.getY() < 190 ? "list" : "update";
    std::printf ("%s %s, keys to %s\n", what, area.toString().toRawUTF8(), desktop.keyboardWindowTitle().c_str());
    return 0;
}

int buttonColour (pid_t pid)
{
    X11Desktop desktop;
    // Left of the button's text, on its face.
    const auto at = inMainWindow (desktop, pid, { 538 + 10, 215 + 15 });
    if (at.isOrigin())
        return 1;
    const auto colour = desktop.pixelAt (at.x, at.y);
    const int red = colour.getRed(), green = colour.getGreen();
    std::printf ("%s %s\n",
                 red > green + 20   ? "red"
                 : green > red + 20 ? "green"
                                    : "grey",
                 colour.toDisplayString (false).toRawUTF8());
    return 0;
}

int followDevice (const char* name)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    MidiInterfaceClass midi (false, true);
    auto& box = *midi.getOutputSelector();
    auto* messages = juce::MessageManager::getInstance();
    auto waitFor = [&] (auto&& done)
    {
        for (int i = 0; i < 200 && ! done(); ++i)
            messages->runDispatchLoopUntil (100);
        return done();
    };

    int id = 0;
    const auto listed = [&]
    {
        const auto names = midi.getOutputNames();
        id = names.indexOf (name) + 1;
        return id > 0;
    };
    if (! waitFor (listed))
    {
        std::printf ("never listed\n");
        return 1;
    }
    std::printf ("listed %d\n", id);
    std::fflush (stdout);

    midi.selectOutput (id);
    if (! midi.isConnected())
    {
        std::printf ("not opened\n");
        return 1;
    }
    if (! waitFor ([&] { return ! midi.isConnected(); }))
    {
        std::printf ("never closed\n");
        return 1;
    }
    std::printf ("closed, showing %s\n", box.getText().toRawUTF8());
    return 0;
}

int sendOnRequest (const char* name)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto& devices = MidiDevices::system();
    for (const auto& device : devices.getOutputs())
    {
        if (device.name != name)
            continue;
        auto opened = devices.openOutput (device);
        if (opened.output == nullptr)
        {
            std::printf ("not opened\n");
            return 1;
        }
        std::printf ("opened\n");
        std::fflush (stdout);
        const juce::uint8 sysex[] { 0xF0, 0x7D, 0x01, 0x02, 0xF7 };
        char line[64];
        while (std::fgets (line, sizeof (line), stdin) != nullptr)
        {
            const auto result = opened.output->sendMessageNow (juce::MidiMessage (sysex, (int) sizeof (sysex)));
            std::printf ("%s\n", result == SendResult::delivered    ? "delivered"
                                 : result == SendResult::failed     ? "failed"
                                 : result == SendResult::deviceLeft ? "left"
                                 : result == SendResult::disturbed  ? "disturbed"
                                                                    : "timed out");
            std::fflush (stdout);
        }
        return 0;
    }
    std::printf ("no output named %s\n", name);
    return 1;
}

int runUpdate (const char* name, double followSeconds, int restartWaitMs)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ContentComp screen ("--autoupdate --outputname \"" + juce::String (name) + "\"");
    if (restartWaitMs > 0)
        static_cast<MidiInterfaceClass*> (screen.deviceInterface.get())->setPedalRestartWait (restartWaitMs);

    juce::String shown;
    double completedAt = 0; // when the screen first showed the run completed
    auto printStatus = [&]
    {
        if (completedAt == 0 && screen.hasCompletedAnUpdate())
            completedAt = juce::Time::getMillisecondCounterHiRes();
        if (const auto text = screen.progressLabel->getText(); text != shown)
        {
            shown = text;
            std::printf ("status %s\n", text.fromFirstOccurrenceOf ("Update progress: ", false, false).toRawUTF8());
            std::fflush (stdout);
        }
    };

    // Until the run has ended (or never started) and its last words are shown.
    auto* messages = juce::MessageManager::getInstance();
    for (int idle = 0; idle < 5;)
    {
        messages->runDispatchLoopUntil (100);
        printStatus();
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            {
                // On one line: the message's line breaks as "\n".
                std::printf ("warning %s | %s\n", alert->getName().toRawUTF8(),
                             alert->getDescription().replace ("\n", "\\n").toRawUTF8());
                alert->exitModalState (0);
            }
        idle = screen.protocol->isThreadRunning() ? 0 : idle + 1;
    }
    std::printf ("completed %s\n", screen.hasCompletedAnUpdate() ? "yes" : "no");

    // Then the notes under the bar as they change, on one line each, with
    // the seconds since the screen showed the run completed (or ended).
    juce::String notes;
    const auto ended = completedAt != 0 ? completedAt : juce::Time::getMillisecondCounterHiRes();
    for (double at = 0; at < followSeconds; at = (juce::Time::getMillisecondCounterHiRes() - ended) / 1000.0)
    {
        if (const auto text = screen.adviceLabel->getText(); text != notes)
        {
            notes = text;
            std::printf ("notes %.1f %s\n", at, text.replace ("\n", "\\n").toRawUTF8());
            std::fflush (stdout);
        }
        messages->runDispatchLoopUntil (100);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "desktop") == 0)
    {
        X11Desktop desktop;
        return 0;
    }
    if (argc >= 2 && std::strcmp (argv[1], "devices") == 0)
        return listDevices();
    if (argc >= 3 && std::strcmp (argv[1], "close") == 0)
        return closeWindow ((pid_t) std::atoi (argv[2]));
    if (argc >= 4 && std::strcmp (argv[1], "windows") == 0)
        return countWindows ((pid_t) std::atoi (argv[2]), (std::size_t) std::atoi (argv[3]));
    if (argc >= 3 && std::strcmp (argv[1], "update") == 0)
        return runUpdate (argv[2], argc >= 4 ? std::atof (argv[3]) : 0.0, argc >= 5 ? std::atoi (argv[4]) : 0);
    if (argc >= 3 && std::strcmp (argv[1], "send") == 0)
        return sendOnRequest (argv[2]);
    if (argc >= 4 && std::strcmp (argv[1], "pick") == 0)
        return pickDevice ((pid_t) std::atoi (argv[2]), std::atoi (argv[3]));
    if (argc >= 3 && std::strcmp (argv[1], "click-update") == 0)
        return clickUpdate ((pid_t) std::atoi (argv[2]));
    if (argc >= 5 && std::strcmp (argv[1], "click") == 0)
        return clickAt ((pid_t) std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]));
    if (argc >= 3 && std::strcmp (argv[1], "keys") == 0)
        return pressKeys ((pid_t) std::atoi (argv[2]), argc - 3, argv + 3);
    if (argc >= 3 && std::strcmp (argv[1], "focus") == 0)
        return focusOutline ((pid_t) std::atoi (argv[2]));
    if (argc >= 3 && std::strcmp (argv[1], "button") == 0)
        return buttonColour ((pid_t) std::atoi (argv[2]));
    if (argc >= 3 && std::strcmp (argv[1], "follow") == 0)
        return followDevice (argv[2]);
    std::fprintf (stderr,
                  "usage: guest_tool desktop | devices | close PID | windows PID N | send NAME | update NAME\n");
    return 2;
}
