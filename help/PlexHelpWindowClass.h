#pragma once

#include "help/HelpWindowbaseClass.h"

/** "Firmware Update Help": the help text in a window of its own, hidden until
    the update screen shows it. */
class PlexHelpWindowClass final : public HelpWindowbaseClass
{
public:
    PlexHelpWindowClass();
};
