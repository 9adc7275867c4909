#include "app/Application.h"
#include "app/CommandLineArguments.h"
#include "app/TerminalAnswer.h"
#include "ports/SystemOutput.h"

#if JUCE_LINUX
 #include "ports/linux/ConnectionKeeper.h"
#endif

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (Application)

namespace
{
// For --list: the outputs as the window's list has them, read without
// opening any.
juce::StringArray systemOutputNames()
{
    juce::StringArray names;
    for (const auto& output : listSystemOutputs())
        names.add (output.name);
    return names;
}
} // namespace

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
    const auto utf8 = text.toStdString();
    // The prompt was shown already when a window program starts: on a
    // console, begin on a line of its own.
    const auto lines = "\r\n" + text.replace ("\n", "\r\n");
    const auto wide = lines.toWideCharPointer();
    const auto wideLength = (DWORD) wcslen (wide);
    DWORD written = 0;

    const auto out = GetStdHandle (STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
    {
        const auto type = GetFileType (out);
        if ((type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE)
            && WriteFile (out, utf8.data(), (DWORD) utf8.size(), &written, nullptr))
            return;
        if (type == FILE_TYPE_CHAR && WriteConsoleW (out, wide, wideLength, &written, nullptr))
            return;
    }

    // A console that the process has already (wine gives one) refuses to be
    // attached again, and is written to all the same.
    const bool attached = AttachConsole (ATTACH_PARENT_PROCESS) != 0;
    if (! attached && GetLastError() != ERROR_ACCESS_DENIED)
        return;
    const auto console = CreateFileW (L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE)
    {
        WriteConsoleW (console, wide, wideLength, &written, nullptr);
        CloseHandle (console);
    }
    if (attached)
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
        if (const auto answer = terminalAnswer (arguments, systemOutputNames, systemAccessProblem))
        {
            printToStarter (answer->output + answer->error);
            return answer->exitCode;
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
    if (const auto answer = terminalAnswer (words, systemOutputNames, systemAccessProblem))
    {
        std::fputs (answer->output.toRawUTF8(), stdout);
        std::fputs (answer->error.toRawUTF8(), stderr);
        return std::fflush (stdout) == 0 ? answer->exitCode : 1;
    }

 #if JUCE_LINUX
    // Before anything starts a thread: see ConnectionKeeper.
    ConnectionKeeper::start();
 #endif
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (arguments.count(), arguments.pointers());
}
#endif
