// What the program costs a desktop that it sits on: time from start to the
// window being shown, peak memory, and the processor it uses while it waits
// for the user, both before an update and after a completed one; and how soon
// it answers a close request.
//
//   scripts/on-display build/tests/window_benchmark [RUNS]
//
// The start, the memory, the idle figure before an update and the close are
// measured on the program as shipped, run RUNS times (default 3). The idle
// figure after an update comes from the program's window in a child of this
// benchmark, which first sends the built-in image to a fake MIDI device
// (about 18 s). Last, the same for an empty JUCE window: what JUCE's window
// itself costs.

#include "app/MainWindow.h"
#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "screen/ContentComp.h"
#include "support/ChildProgram.h"
#include "support/MessageLoop.h"
#include "support/X11Desktop.h"
#include "transfer/ProtocolBaseClass.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int idleSeconds = 20;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Nanoseconds on the processor of all threads of a process, as the
    scheduler counts them. */
double cpuNanoseconds (const std::string& pid)
{
    double total = 0.0;
    const auto tasks = "/proc/" + pid + "/task";
    if (DIR* dir = opendir (tasks.c_str()))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream schedstat (tasks + "/" + entry->d_name + "/schedstat");
            double onCpu = 0.0;
            if (schedstat >> onCpu)
                total += onCpu;
        }
        closedir (dir);
    }
    return total;
}

long peakRssKilobytes (const std::string& pid)
{
    std::ifstream status ("/proc/" + pid + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

/** Idle processor use of a running process with a window: what all its
    threads use over idleSeconds, in percent of one core. */
double idlePercent (const std::string& pid)
{
    const auto cpuBefore = cpuNanoseconds (pid);
    std::this_thread::sleep_for (std::chrono::seconds (idleSeconds));
    return (cpuNanoseconds (pid) - cpuBefore) / (idleSeconds * 1e9) * 100.0;
}

void runProgram (const std::string& program, int run)
{
    X11Desktop desktop;
    const auto started = Clock::now();
    ChildProgram child (program, {});
    const auto pid = std::to_string (child.pid());

    const auto windows = desktop.waitForWindows (
        child.pid(), 20000, [] (auto& w) { return ! w.empty(); }, 2);
    const auto shown = secondsSince (started);
    if (windows.empty())
    {
        std::printf ("run %d: no window within 20 s\n", run);
        return;
    }

    // Settled first: the first paint and the device list are behind it.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto idle = idlePercent (pid);
    const auto rss = peakRssKilobytes (pid);

    const auto closeRequested = Clock::now();
    desktop.requestClose (windows.front().id);
    desktop.sync();
    const auto code = child.waitForExit (5000);
    const auto closed = secondsSince (closeRequested);

    std::printf ("run %d: window shown after %.3f s, peak RSS %.1f MB, idle %.3f %% of a core over %d s, "
                 "close request to exit %.0f ms (exit code %d)\n",
                 run, shown, (double) rss / 1024.0, idle, idleSeconds, closed * 1000.0, code.value_or (-1));
}

/** Starts this program again in one of its child roles and measures its idle
    use once it has written its marker file. */
void runChild (const std::string& self, const std::string& role, const char* label)
{
    const auto marker = juce::File::createTempFile ("window-benchmark");
    marker.deleteFile();
    ChildProgram child (self, { "--child", role, marker.getFullPathName().toStdString() });
    const auto started = Clock::now();
    while (! marker.existsAsFile() && secondsSince (started) < 60.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    if (! marker.existsAsFile())
    {
        std::printf ("%s: the child did not get ready within 60 s\n", label);
        return;
    }
    std::printf ("%s%s", label, marker.loadFileAsString().toRawUTF8());
    std::this_thread::sleep_for (std::chrono::seconds (2));
    std::printf (": idle %.3f %% of a core over %d s\n", idlePercent (std::to_string (child.pid())), idleSeconds);
    marker.deleteFile();
}

/** The child roles: a window left to the program's own message loop once
    the marker file is written. */
int childMain (const std::string& role, const juce::File& marker)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    X11Desktop desktop;
    FakeMidiDevices devices ({ "Vigilon" });
    std::unique_ptr<juce::DocumentWindow> window;

    if (role == "bare")
    {
        // JUCE's own floor: an empty window and nothing of this program.
        window =
            std::make_unique<juce::DocumentWindow> ("Bare", juce::Colours::white, juce::DocumentWindow::closeButton);
        window->centreWithSize (642, 366);
        window->setVisible (true);
        pumpMessages (200);
        marker.replaceWithText ("");
    }
    else
    {
        auto mainWindow = std::make_unique<MainWindow> ("", devices);
        mainWindow->centreWithSize (642, 366);
        auto& screen = *mainWindow->getContentComp();
        static_cast<MidiInterfaceClass*> (screen.deviceInterface.get())->getOutputSelector()->setSelectedId (1);
        pumpMessages (100);

        const auto started = Clock::now();
        screen.buttonClicked (screen.updateButton.get());
        const bool completed = pumpUntil (
            [&] { return screen.protocol->hasCompletedARun() && ! screen.protocol->isThreadRunning(); }, 60000);
        pumpMessages (200);
        marker.replaceWithText (juce::String::formatted (
            " (%s after %.3f s, %d messages received, the bar showing %.2f)", completed ? "completed" : "NOT completed",
            secondsSince (started), (int) devices.sentTo ("Vigilon").size(), screen.progressBar->getShownValue()));
        window = std::move (mainWindow);
    }

    // The program's own loop, which sleeps until something happens; the
    // parent ends this process.
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--child")
        return childMain (argv[2], juce::File (argv[3]));

    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    const std::string program = FIRMWARE_UPDATER_BINARY;
    const std::string self =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::printf ("%s\n", program.c_str());
    for (int run = 1; run <= runs; ++run)
    {
        runProgram (program, run);
        runChild (self, "updated", "  after an update through a fake device");
    }
    runChild (self, "bare", "JUCE's floor, an empty DocumentWindow");
    return 0;
}
