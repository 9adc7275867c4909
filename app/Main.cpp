#include "app/Application.h"
#include "app/CommandLineArguments.h"

#if JUCE_LINUX
 #include "ports/linux/ConnectionKeeper.h"
#endif

#if JUCE_WINDOWS
// Windows hands JUCE the command line as UTF-16, which it converts safely.
START_JUCE_APPLICATION (Application)
#else
// JUCE's own entry, with the arguments made well-formed UTF-8 first (see
// CommandLineArguments).
JUCE_CREATE_APPLICATION_DEFINE (Application)

int main (int argc, char* argv[])
{
   #if JUCE_LINUX
    // Before anything starts a thread: see ConnectionKeeper.
    ConnectionKeeper::start();
   #endif
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    CommandLineArguments arguments (argc, argv);
    return juce::JUCEApplicationBase::main (arguments.count(), arguments.pointers());
}
#endif
