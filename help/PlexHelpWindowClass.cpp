/*
 * Builds a resizable window that owns its content and deletes it along with itself.
 */
#include "help/PlexHelpWindowClass.h"

#include "help/PlexHelpWindowContentComp.h"

PlexHelpWindowClass::PlexHelpWindowClass()
{
    auto* content = new PlexHelpWindowContentComp();
    setResizable (true, false);
    setContentOwned (content, false);
    setName ("Firmware Update Help");
}
