// Any command line: reading it never fails, the output id is at least 1, and
// the automatic update is on exactly when "--autoupdate" appears in lower
// case. The input is split at NUL bytes into the arguments a process gets,
// which pass the program's entry and are joined into one line by JUCE, just
// as the program receives them.

#include "FramingOracle.h"
#include "app/CommandLineArguments.h"
#include "screen/CommandLine.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace juce
{
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments { "FirmwareUpdater" };
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back ((char) data[i]);
    }

    std::vector<const char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (argument.c_str());
    argv.push_back (nullptr);

    CommandLineArguments entry ((int) arguments.size(), argv.data());
    juce::juce_argv = entry.pointers();
    juce::juce_argc = entry.count();

    // What JUCE makes of each argument is exactly its bytes.
    for (int i = 1; i < entry.count(); ++i)
        FUZZ_REQUIRE (juce::String (juce::CharPointer_UTF8 (entry.pointers()[i])).toStdString() == entry.pointers()[i]);

    const auto options = evaluateCommandLine (juce::JUCEApplicationBase::getCommandLineParameters());

    bool asked = false;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        asked = asked || arguments[i].find ("--autoupdate") != std::string::npos;

    FUZZ_REQUIRE (options.outputItemId >= 1);
    FUZZ_REQUIRE (options.autoUpdate == asked);
    if (! options.autoUpdate)
        FUZZ_REQUIRE (options.outputItemId == 1 && ! options.outputName.has_value());

    // A name names one of the outputs or "(Disconnected)", the id after them.
    if (options.outputName.has_value())
    {
        const juce::StringArray outputs { "Midi Through Port-0", "Vigilon USB MIDI 1", "VirMIDI 2-0" };
        const auto itemId = outputItemIdForName (outputs, *options.outputName);
        FUZZ_REQUIRE (itemId >= 1 && itemId <= outputs.size() + 1);
        FUZZ_REQUIRE (
            (itemId <= outputs.size())
            == (options.outputName->isNotEmpty() && outputs[itemId - 1].containsIgnoreCase (*options.outputName)));
    }

    juce::juce_argv = nullptr;
    juce::juce_argc = 0;
    return 0;
}
