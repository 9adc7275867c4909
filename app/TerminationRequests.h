#pragma once

#include <juce_events/juce_events.h>

/** On Linux, for as long as it lives: SIGTERM and SIGHUP (the desktop
    session ending, an installer that gives up, a kill) ask the application
    to quit, as the operating system's quit request does elsewhere, instead
    of ending the process where it stands. The update then stops as it does
    when the window closes, and whatever the program holds (the pedal, other
    programs' connections set aside for an update) is given back. Nothing
    elsewhere. */
class TerminationRequests final
{
public:
    TerminationRequests();
    ~TerminationRequests();

private:
    JUCE_DECLARE_NON_COPYABLE (TerminationRequests)
};
