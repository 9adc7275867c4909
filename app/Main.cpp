#include "app/Application.h"
#include "app/CommandLineArguments.h"
#include "app/TerminalAnswer.h"

#if JUCE_LINUX
 #include "ports/linux/ConnectionKeeper.h"
#endif

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (Application)

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shellapi.h>

namespace
{
// The program has no console of its own: the answer goes where standard
// output was redirected, or else to the console of the command prompt that
// started it. Started without either (from Explorer), it goes nowhere.
void printToStarter (const juce::String& text)
{
    auto out = GetStdHandle (STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType (out) != FILE_TYPE_UNKNOWN)
    {
        const auto utf8 = text.toStdString();
        WriteFile (out, utf8.data(), (DWORD) utf8.size(), &written, nullptr);
        return;
    }
    if (! AttachConsole (ATTACH_PARENT_PROCESS))
        return;
    const auto console = CreateFileW (L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE)
    {
        // The prompt was shown already when a window program starts; begin
        // on a line of its own.
        const auto lines = "\r\n" + text.replace ("\n", "\r\n");
        const auto wide = lines.toWideCharPointer();
        WriteConsoleW (console, wide, (DWORD) wcslen (wide), &written, nullptr);
        CloseHandle (console);
    }
    FreeConsole();
}
} // namespace

// Windows hands JUCE the command line as UTF-16, which it converts safely.
extern "C" JUCE_MAIN_FUNCTION
{
    int count = 0;
    if (auto** words = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        juce::StringArray arguments;
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (words[i]));
        LocalFree (words);
        if (const auto answer = terminalAnswer (arguments))
        {
            printToStarter (*answer);
            return 0;
        }
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
#else
// JUCE's own entry, with the arguments made well-formed UTF-8 first (see
// CommandLineArguments).
int main (int argc, char* argv[])
{
    CommandLineArguments arguments (argc, argv);

    // Answered at once: no window, no device, nothing else started.
    juce::StringArray words;
    for (int i = 1; i < arguments.count(); ++i)
        words.add (juce::String::fromUTF8 (arguments.pointers()[i]));
    if (const auto answer = terminalAnswer (words))
    {
        std::fputs (answer->toRawUTF8(), stdout);
        return std::fflush (stdout) == 0 ? 0 : 1;
    }

   #if JUCE_LINUX
    // Before anything starts a thread: see ConnectionKeeper.
    ConnectionKeeper::start();
   #endif
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (arguments.count(), arguments.pointers());
}
#endif
