#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

/** What a window manager would see of the X display the tests run on. */
struct TopLevelWindow
{
    unsigned long id = 0;
    std::string title;
    pid_t pid = 0;
    bool viewable = false;
};

class X11Desktop
{
public:
    /** Opens $DISPLAY; throws std::runtime_error when there is none.

        A bare X server (Xvfb) has none of the atoms that a window manager
        creates at login, and JUCE looks those up only if they already exist:
        without them its windows cannot take part in the close protocol. So
        this creates them, as a desktop session would. Xvfb forgets them when
        its last client disconnects, so keep one of these open meanwhile. */
    X11Desktop();
    ~X11Desktop();

    /** Children of the root window, with their titles and owning process. */
    std::vector<TopLevelWindow> topLevelWindows();

    /** The viewable top-level windows that belong to one process. */
    std::vector<TopLevelWindow> windowsOf (pid_t pid);

    /** The process's windows once `ready` holds for them, or as they are when
        the time runs out; looked at every pollMs. By default, ready once there
        is at least one. */
    std::vector<TopLevelWindow> waitForWindows (
        pid_t pid, int timeoutMs = 10000,
        const std::function<bool (const std::vector<TopLevelWindow>&)>& ready = [] (auto& w) { return ! w.empty(); },
        int pollMs = 20);

    /** Moves the pointer to a point of the screen and clicks the left button there. */
    void click (int x, int y);

    /** Moves the pointer to a point of the screen. */
    void moveTo (int x, int y);

    /** Moves the pointer to a point of the screen and presses and releases a key
        (an X keysym) there: without a window manager, keys go to the window
        under the pointer. */
    void pressKey (unsigned long keysym, int x, int y);

    /** What the screen shows at a point. */
    juce::Colour pixelAt (int x, int y);

    /** The smallest rectangle of the screen that holds every pixel of an
        area of it that shows exactly colour; empty when none does. */
    juce::Rectangle<int> areaShowing (juce::Rectangle<int> area, juce::Colour colour);

    /** Presses a key with Shift held, as pressKey does. */
    void pressShiftedKey (unsigned long keysym, int x, int y);

    /** The window's position and size on the screen; empty when there is no such window. */
    juce::Rectangle<int> geometry (unsigned long window);

    /** The window's geometry once it is on the screen where it stays: a
        program names its window before it gives it its size and maps it, so
        a window just found may still be a 1 x 1 square at the corner. Empty
        when that does not happen within timeoutMs. */
    juce::Rectangle<int> settledGeometry (unsigned long window, int timeoutMs = 10000);

    /** Sends WM_DELETE_WINDOW, as a window manager does when the user closes a window. */
    void requestClose (unsigned long window);

    /** The title of the top-level window that keys go to (the X input
        focus), "(none)" when no window has it. */
    std::string keyboardWindowTitle();

    /** Returns once the X server has carried out every request made so far. */
    void sync();

private:
    struct _XDisplay* display;
};
