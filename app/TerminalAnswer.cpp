#include "app/TerminalAnswer.h"

#include "screen/ContentComp.h"
#include "transfer/FirmwareImageClass.h"

namespace
{
juce::String firmwareLine()
{
    FirmwareImageClass image;
    image.productName = ContentComp::pedalName;
    return "Firmware: " + image.getProductName() + " version " + image.getVersionWithRevision();
}

#if JUCE_WINDOWS
const char* const manual = "From a command prompt, wait for the program to get its exit code:\n"
                           "  start /wait FirmwareUpdater.exe --autoupdate --outputname \"Vigilon\"\n"
                           "  echo %ERRORLEVEL%\n";
#else
const char* const manual = "The manual: man FirmwareUpdater (from the portable folder: man ./FirmwareUpdater.1).\n";
#endif
} // namespace

std::optional<TerminalAnswer> terminalAnswer (const juce::StringArray& arguments,
                                              const std::function<juce::StringArray()>& outputNames,
                                              const std::function<juce::String()>& accessProblem)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--list")
        {
            TerminalAnswer answer;
            const auto names = outputNames ? outputNames() : juce::StringArray();
            for (int i = 0; i < names.size(); ++i)
                answer.output << (i + 1) << "\t" << names[i] << "\n";
            if (const auto problem = names.isEmpty() && accessProblem ? accessProblem() : juce::String();
                problem.isNotEmpty())
            {
                answer.error = "FirmwareUpdater: " + problem + "\n";
                answer.exitCode = 1;
            }
            return answer;
        }

        if (argument == "--version")
            return TerminalAnswer {
                juce::String ("FirmwareUpdater " FIRMWAREUPDATER_VERSION "\n") + firmwareLine() + "\n", {}, 0
            };

        if (argument == "--help")
            return TerminalAnswer {
                juce::String ("Usage: FirmwareUpdater [--autoupdate [--outputid N | --outputname TEXT]]\n"
                              "       FirmwareUpdater --list | --help | --version\n"
                              "\n"
                              "Updates the firmware of a ")
                    + ContentComp::pedalName
                    + " pedal over MIDI. Without options it opens its window,\n"
                      "where you pick the pedal's MIDI output and click update.\n"
                      "\n"
                      "  --autoupdate         start the update by itself, and quit once it has completed\n"
                      "  --outputid N         with --autoupdate: the N-th MIDI output of the program's\n"
                      "                       list, counted from 1 (the default)\n"
                      "  --outputname TEXT    with --autoupdate: the first MIDI output whose name contains\n"
                      "                       TEXT, ignoring case (put a name with blanks in double\n"
                      "                       quotes); it decides over --outputid\n"
                      "  --list               list the MIDI outputs, each with the number that\n"
                      "                       --outputid takes for it and its name, and quit\n"
                      "  --help               show this text and quit\n"
                      "  --version            show the program's version and the firmware's, and quit\n"
                      "\n"
                      "Exit codes with --autoupdate:\n"
                      "  0  the update handed the whole firmware to the pedal\n"
                      "  1  it did not: the window was closed, or the update failed\n"
                      "  2  another FirmwareUpdater was running; this one did nothing\n"
                      "\n"
                    + manual,
                {},
                0
            };
    }
    return std::nullopt;
}
