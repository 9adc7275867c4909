#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Keeps the computer from suspending or shutting down while an update runs:
    held from construction to destruction.

    On Linux, a block inhibitor lock for sleep and shutdown from logind
    (org.freedesktop.login1's Inhibit, on the system bus), named for the
    program and saying why. libdbus is opened when the lock is asked for, so
    the program needs neither it nor a bus: without them, or when logind
    refuses, nothing is held and the update runs as before. On Windows, the
    thread's execution state keeps the system awake, and the window carries
    the reason that Windows shows at a shutdown or logoff meanwhile. */
class UpdateInhibitor
{
public:
    /** window: the program's main window, for the reason Windows shows. */
    explicit UpdateInhibitor (juce::Component* window = nullptr);
    ~UpdateInhibitor();

    /** Whether the system granted it (on Linux, logind's lock). */
    bool isHeld() const noexcept { return held; }

    static constexpr const char* who = "FirmwareUpdater";
    static constexpr const char* why = "Updating the pedal's firmware";

#if JUCE_WINDOWS
    /** The Windows calls, replaceable by tests. */
    struct WindowsCalls
    {
        std::function<unsigned long (unsigned long flags)> setThreadExecutionState;
        std::function<bool (void* window, const wchar_t* reason)> shutdownBlockReasonCreate;
        std::function<bool (void* window)> shutdownBlockReasonDestroy;
    };
    static WindowsCalls& windowsCalls();
#endif

private:
    bool held = false;
#if JUCE_LINUX
    int lockFd = -1; // logind's end of the lock; closing it lets go
#elif JUCE_WINDOWS
    void* window = nullptr;
    bool reasonSet = false;
#endif

    JUCE_DECLARE_NON_COPYABLE (UpdateInhibitor)
};
