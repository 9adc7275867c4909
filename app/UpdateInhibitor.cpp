#include "app/UpdateInhibitor.h"

#if JUCE_LINUX
 #include <dbus/dbus.h>
 #include <dlfcn.h>
 #include <unistd.h>

 #include <cstdlib>

namespace
{
// libdbus, opened at run time: the program does not depend on it. Each
// pointer has the header's own type.
struct Dbus
{
    decltype (&dbus_error_init) errorInit = nullptr;
    decltype (&dbus_error_free) errorFree = nullptr;
    decltype (&dbus_connection_open_private) openPrivate = nullptr;
    decltype (&dbus_bus_register) busRegister = nullptr;
    decltype (&dbus_connection_set_exit_on_disconnect) setExitOnDisconnect = nullptr;
    decltype (&dbus_connection_close) connectionClose = nullptr;
    decltype (&dbus_connection_unref) connectionUnref = nullptr;
    decltype (&dbus_message_new_method_call) newMethodCall = nullptr;
    decltype (&dbus_message_append_args) appendArgs = nullptr;
    decltype (&dbus_connection_send_with_reply_and_block) sendWithReplyAndBlock = nullptr;
    decltype (&dbus_message_get_args) getArgs = nullptr;
    decltype (&dbus_message_unref) messageUnref = nullptr;
    bool loaded = false;

    Dbus()
    {
        void* library = dlopen ("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto get = [library] (auto& pointer, const char* name)
        {
            pointer = reinterpret_cast<std::remove_reference_t<decltype (pointer)>> (dlsym (library, name));
            return pointer != nullptr;
        };
        loaded = get (errorInit, "dbus_error_init") && get (errorFree, "dbus_error_free")
                 && get (openPrivate, "dbus_connection_open_private") && get (busRegister, "dbus_bus_register")
                 && get (setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect")
                 && get (connectionClose, "dbus_connection_close") && get (connectionUnref, "dbus_connection_unref")
                 && get (newMethodCall, "dbus_message_new_method_call") && get (appendArgs, "dbus_message_append_args")
                 && get (sendWithReplyAndBlock, "dbus_connection_send_with_reply_and_block")
                 && get (getArgs, "dbus_message_get_args") && get (messageUnref, "dbus_message_unref");
    }

    static Dbus& get()
    {
        static Dbus dbus;
        return dbus;
    }
};

// logind answers within milliseconds; a bus that hangs holds the click up
// this long at most.
constexpr int replyTimeoutMs = 2000;

/** logind's lock (its file descriptor), or -1. */
int takeLogindLock()
{
    auto& dbus = Dbus::get();
    if (! dbus.loaded)
        return -1;

    // The system bus where libdbus looks for it, read afresh each time.
    const char* address = std::getenv ("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr || *address == 0)
        address = "unix:path=/var/run/dbus/system_bus_socket";

    DBusError error;
    dbus.errorInit (&error);
    // A connection of its own, closed again at once: the lock lives in the
    // descriptor, not in the connection, and the program keeps no bus open.
    DBusConnection* bus = dbus.openPrivate (address, &error);
    if (bus == nullptr)
    {
        dbus.errorFree (&error);
        return -1;
    }
    dbus.setExitOnDisconnect (bus, false);
    if (! dbus.busRegister (bus, &error))
    {
        dbus.errorFree (&error);
        dbus.connectionClose (bus);
        dbus.connectionUnref (bus);
        return -1;
    }

    int fd = -1;
    if (DBusMessage* call = dbus.newMethodCall ("org.freedesktop.login1", "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "Inhibit"))
    {
        const char* what = "sleep:shutdown";
        const char* who = UpdateInhibitor::who;
        const char* why = UpdateInhibitor::why;
        const char* mode = "block";
        if (dbus.appendArgs (call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID))
        {
            if (DBusMessage* reply = dbus.sendWithReplyAndBlock (bus, call, replyTimeoutMs, &error))
            {
                if (! dbus.getArgs (reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID))
                    fd = -1;
                dbus.messageUnref (reply);
            }
        }
        dbus.messageUnref (call);
    }
    dbus.errorFree (&error);
    dbus.connectionClose (bus);
    dbus.connectionUnref (bus);
    return fd;
}
} // namespace

UpdateInhibitor::UpdateInhibitor (juce::Component*) : lockFd (takeLogindLock())
{
    held = lockFd >= 0;
}

UpdateInhibitor::~UpdateInhibitor()
{
    if (lockFd >= 0)
        ::close (lockFd);
}

#elif JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

UpdateInhibitor::WindowsCalls& UpdateInhibitor::windowsCalls()
{
    static WindowsCalls calls {
        [] (unsigned long flags) { return (unsigned long) SetThreadExecutionState ((EXECUTION_STATE) flags); },
        [] (void* w, const wchar_t* reason) { return ShutdownBlockReasonCreate ((HWND) w, reason) != 0; },
        [] (void* w) { return ShutdownBlockReasonDestroy ((HWND) w) != 0; },
    };
    return calls;
}

UpdateInhibitor::UpdateInhibitor (juce::Component* mainWindow)
{
    // The system, not the display: the screen may go dark meanwhile.
    held = windowsCalls().setThreadExecutionState (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (mainWindow != nullptr)
        window = mainWindow->getWindowHandle();
    if (window != nullptr)
        reasonSet = windowsCalls().shutdownBlockReasonCreate (window, juce::String (why).toWideCharPointer());
}

UpdateInhibitor::~UpdateInhibitor()
{
    if (reasonSet)
        windowsCalls().shutdownBlockReasonDestroy (window);
    if (held)
        windowsCalls().setThreadExecutionState (ES_CONTINUOUS);
}

#else
UpdateInhibitor::UpdateInhibitor (juce::Component*) {}
UpdateInhibitor::~UpdateInhibitor() = default;
#endif
