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

#include "ports/MidiInterfaceClass.h"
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
    std::fprintf (stderr, "usage: guest_tool desktop | devices | close PID | windows PID N\n");
    return 2;
}
