#include "support/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
// Gives an empty string when the property is missing or is not made of 8-bit items. The length of
// 1024 counts 32-bit units, so at most 4096 bytes of a title are read.
std::string readTextProperty (Display* display, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* value = nullptr;
    std::string text;

    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType, &type,
                            &format, &count, &remaining, &value)
            == Success
        && value != nullptr)
    {
        if (format == 8)
            text.assign (reinterpret_cast<char*> (value), count);
        XFree (value);
    }
    return text;
}

std::string readTitle (Display* display, Window window)
{
    auto title = readTextProperty (display, window, "_NET_WM_NAME");
    return title.empty() ? readTextProperty (display, window, "WM_NAME") : title;
}

// Returns 0 when the window names no process; clientWindow relies on that to tell such windows
// apart.
pid_t readPid (Display* display, Window window)
{
    const Atom netWmPid = XInternAtom (display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* value = nullptr;
    pid_t pid = 0;

    if (XGetWindowProperty (display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                            &value)
            == Success
        && value != nullptr)
    {
        // Xlib hands over 32-bit items as an array of long, which is 8 bytes wide on 64-bit Linux,
        // so the value is read as unsigned long and not as a 32-bit integer.
        if (count == 1 && format == 32)
            pid = static_cast<pid_t> (*reinterpret_cast<unsigned long*> (value));
        XFree (value);
    }
    return pid;
}
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS",
    "_NET_WM_PING",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_CLOSE",
    "_NET_WM_ACTION_RESIZE",
    "_MOTIF_WM_HINTS",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_ICON",
};
// Windows come and go while the tests look at them; a request about one that
// has just gone must not end the test process, as Xlib's default handler would.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

X11Desktop::X11Desktop() : display (XOpenDisplay (nullptr))
{
    // The handler is process-wide and must be in place before the first request that can fail.
    XSetErrorHandler (ignoreXError);

    if (display == nullptr)
        throw std::runtime_error ("cannot open the X display (is DISPLAY set? run the tests under xvfb-run)");

    // False means "create it if it does not exist", which is the point of the loop.
    for (auto* name : windowManagerAtoms)
        XInternAtom (display, name, False);
    XSync (display, False);
}

X11Desktop::~X11Desktop()
{
    // Not reached with a null display, since the constructor has thrown by then.
    XCloseDisplay (display);
}

namespace
{
// window, or the first window below it (depth levels down at most) that
// names its process; window itself when none does.
Window clientWindow (Display* display, Window window, int depth)
{
    // A window that names its process wins over those below it. At depth 0 the window comes back
    // unchecked, and the caller reads its process id.
    if (depth == 0 || readPid (display, window) != 0)
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (! XQueryTree (display, window, &root, &parent, &children, &count))
        return window;
    Window found = window;
    for (unsigned int i = 0; i < count && found == window; ++i)
    {
        const auto below = clientWindow (display, children[i], depth - 1);
        // The search below returns its own starting window when it finds nothing, so the process
        // id has to be checked again before the result counts as found.
        if (readPid (display, below) != 0)
            found = below;
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

std::vector<TopLevelWindow> X11Desktop::topLevelWindows()
{
    std::vector<TopLevelWindow> result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    XSync (display, False);
    if (! XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        // Under a window manager the program's window sits in the manager's
        // frame: the window that names its process, a few levels down.
        const auto window = clientWindow (display, children[i], 3);
        XWindowAttributes attributes {};
        // The window has gone since the tree was read; it is left out instead of listed with blank
        // details.
        if (! XGetWindowAttributes (display, window, &attributes))
            continue;

        // IsViewable also requires every ancestor to be mapped, so a window inside a hidden frame
        // is not viewable.
        result.push_back ({ window, readTitle (display, window), readPid (display, window),
                            attributes.map_state == IsViewable });
    }

    if (children != nullptr)
        XFree (children);
    return result;
}

std::vector<TopLevelWindow> X11Desktop::windowsOf (pid_t pid)
{
    std::vector<TopLevelWindow> result;
    for (auto& window : topLevelWindows())
        if (window.pid == pid && window.viewable)
            result.push_back (window);
    return result;
}

void X11Desktop::requestClose (unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. This only
    // asks: the window may still be there when the call returns.
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

std::string X11Desktop::keyboardWindowTitle()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    // Up from the window that has it to the one that names its process.
    for (Window window = focus; window != None && window != PointerRoot;)
    {
        if (readPid (display, window) != 0)
            return readTitle (display, window);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (display, window, &root, &parent, &children, &count))
            break;
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            break;
        window = parent;
    }
    return "(none)";
}

void X11Desktop::sync()
{
    XSync (display, False);
}

void X11Desktop::click (int x, int y)
{
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    // The last argument is a delay in milliseconds: the server holds the release back for 10 ms
    // after the press.
    XTestFakeButtonEvent (display, 1, False, 10);
    XFlush (display);
}

void X11Desktop::moveTo (int x, int y)
{
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XFlush (display);
}

void X11Desktop::pressKey (unsigned long keysym, int x, int y)
{
    // XTest takes keys, not symbols, so the keysym is looked up in the current keyboard layout. A
    // symbol that needs Shift comes out as the plain one on that key unless Shift is held, as
    // pressShiftedKey does.
    const auto keycode = XKeysymToKeycode (display, keysym);
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XTestFakeKeyEvent (display, keycode, True, CurrentTime);
    XTestFakeKeyEvent (display, keycode, False, 10);
    XFlush (display);
}

void X11Desktop::pressShiftedKey (unsigned long keysym, int x, int y)
{
    const auto shift = XKeysymToKeycode (display, XK_Shift_L);
    XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
    XTestFakeKeyEvent (display, shift, True, CurrentTime);
    XFlush (display);
    pressKey (keysym, x, y);
    // The server handles one connection's requests in order, so Shift goes up only after
    // pressKey's release.
    XTestFakeKeyEvent (display, shift, False, 20);
    XFlush (display);
}

juce::Rectangle<int> X11Desktop::areaShowing (juce::Rectangle<int> area, juce::Colour colour)
{
    XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    // The request fails, for one, when the area reaches beyond the screen.
    if (image == nullptr)
        return {};
    // Packs the colour as 0xRRGGBB, so red 255, green 128, blue 0 becomes 0xFF8000. Alpha plays no
    // part, and the mask below drops any pixel bits above the lower 24.
    const unsigned long wanted = ((unsigned long) colour.getRed() << 16) | ((unsigned long) colour.getGreen() << 8)
                                 | colour.getBlue();
    // The bounds start inside out, so the first match sets all four; right still at -1 means that
    // nothing matched.
    int left = area.getWidth(), top = area.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if ((XGetPixel (image, x, y) & 0xFFFFFF) == wanted)
            {
                left = std::min (left, x), right = std::max (right, x);
                top = std::min (top, y), bottom = std::max (bottom, y);
            }
    XDestroyImage (image);
    if (right < 0)
        return {};
    // Both edges are inclusive, hence the + 1. In an area at (100, 50), matches at x 3 to 7 and y
    // 2 give a rectangle at (103, 52), 5 wide and 1 high.
    return { area.getX() + left, area.getY() + top, right - left + 1, bottom - top + 1 };
}

juce::Colour X11Desktop::pixelAt (int x, int y)
{
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, 1, 1, AllPlanes, ZPixmap);
    // A default Colour is fully transparent, whereas a pixel that was read comes back opaque, so
    // the two can be told apart.
    if (image == nullptr)
        return {};
    const auto pixel = XGetPixel (image, 0, 0); // 24-bit TrueColor: 0xRRGGBB
    XDestroyImage (image);
    return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xFF), (juce::uint8) ((pixel >> 8) & 0xFF),
                         (juce::uint8) (pixel & 0xFF));
}

juce::Rectangle<int> X11Desktop::geometry (unsigned long window)
{
    XWindowAttributes attributes {};
    if (! XGetWindowAttributes (display, window, &attributes))
        return {};
    // On the screen, also where a window manager's frame holds the window.
    int x = 0, y = 0;
    // The call demands a place for this, but the value is not used.
    Window child = 0;
    if (! XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};
    return { x, y, attributes.width, attributes.height };
}

juce::Rectangle<int> X11Desktop::settledGeometry (unsigned long window, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::Rectangle<int> seen;
    while (std::chrono::steady_clock::now() < end)
    {
        XWindowAttributes attributes {};
        const bool viewable = XGetWindowAttributes (display, window, &attributes) && attributes.map_state == IsViewable;
        const auto now = viewable ? geometry (window) : juce::Rectangle<int>();
        // Two looks in a row, 100 ms apart, must agree. Looks of 1 x 1, 650 x 400 and 650 x 400 at
        // one position return on the third. A window that is not viewable reads as empty, which
        // restarts the comparison. A timeout of 100 ms or less allows one look at most and so
        // always ends empty.
        if (now.getWidth() > 1 && now == seen)
            return now;
        seen = now;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return {};
}

std::vector<TopLevelWindow> X11Desktop::waitForWindows (
    pid_t pid, int timeoutMs, const std::function<bool (const std::vector<TopLevelWindow>&)>& ready, int pollMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        auto windows = windowsOf (pid);
        // The condition is tested before the clock, so there is one look even with a timeout of 0.
        // After a timeout the list may not meet the condition, and the caller has to check it.
        if (ready (windows) || std::chrono::steady_clock::now() >= end)
            return windows;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
}
