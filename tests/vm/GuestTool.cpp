// Helpers that the end-to-end tests run inside the guest:
//
//   guest_tool desktop          makes the display's window-manager atoms, as a desktop
//                               session would before any program starts
//   guest_tool devices          prints the device chooser's items, one "id<TAB>text" a line,
//                               exactly as the program lists them
//   guest_tool close PID        waits for PID's titled window, asks it once to close (as a
//                               window manager does), waits up to 10 s for PID to end, and
//                               prints the monotonic times of the request and of the end
//   guest_tool windows PID N    waits up to 10 s for PID to show N windows; prints how many it shows
//   guest_tool send NAME        opens the output the device list names NAME as the program does, then
//                               for each line "send" on its input sends a short SysEx message and prints
//                               "delivered", "failed", "left" (it went out and the device left) or
//                               "timed out"
//   guest_tool update NAME      the program's update screen in this process, on the system's MIDI, started
//                               as "--autoupdate --outputname NAME" would: prints "status TEXT" for each
//                               status line it shows, "warning TITLE | MESSAGE" for a warning box, and at
//                               the end "completed yes" or "completed no"

#include "ports/MidiInterfaceClass.h"
#include "screen/ContentComp.h"
#include "support/X11Desktop.h"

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
    return desktop.waitForWindows (pid, 10000, [count] (auto& windows) { return windows.size() >= count; });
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
    for (auto& w : waitFor (desktop, pid, 1))
    {
        if (w.title.empty())
            continue;
        const double requested = monotonicNow();
        desktop.requestClose (w.id);
        while (running (pid) && monotonicNow() - requested < 10.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        std::printf ("%.6f %.6f\n", requested, monotonicNow());
        return 0;
    }
    std::fprintf (stderr, "no titled window of process %d\n", (int) pid);
    return 1;
}

int countWindows (pid_t pid, std::size_t count)
{
    X11Desktop desktop;
    std::printf ("%zu\n", waitFor (desktop, pid, count).size());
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
                                                                    : "timed out");
            std::fflush (stdout);
        }
        return 0;
    }
    std::printf ("no output named %s\n", name);
    return 1;
}

int runUpdate (const char* name)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ContentComp screen ("--autoupdate --outputname \"" + juce::String (name) + "\"");

    juce::String shown;
    auto printStatus = [&]
    {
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
                std::printf ("warning %s | %s\n", alert->getName().toRawUTF8(), alert->getDescription().toRawUTF8());
                alert->exitModalState (0);
            }
        idle = screen.protocol->isThreadRunning() ? 0 : idle + 1;
    }
    std::printf ("completed %s\n", screen.hasCompletedAnUpdate() ? "yes" : "no");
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
        return runUpdate (argv[2]);
    if (argc >= 3 && std::strcmp (argv[1], "send") == 0)
        return sendOnRequest (argv[2]);
    std::fprintf (stderr,
                  "usage: guest_tool desktop | devices | close PID | windows PID N | send NAME | update NAME\n");
    return 2;
}
