#include "app/TerminalAnswer.h"

#include <gtest/gtest.h>

TEST (TerminalAnswer, HelpOrVersionAsAnArgumentOfItsOwnAndTheFirstOfThemCounts)
{
    const struct
    {
        juce::StringArray arguments;
        const char* startsWith; // nullptr: no answer, the window opens
    } cases[] = {
        { { "--help" }, "Usage: FirmwareUpdater " },
        { { "--autoupdate", "--outputid", "2", "--help" }, "Usage: FirmwareUpdater " },
        { { "--version" }, "FirmwareUpdater " },
        { { "--help", "--version" }, "Usage: FirmwareUpdater " },
        { { "--version", "--help" }, "FirmwareUpdater " },
        { {}, nullptr },
        { { "--autoupdate", "--outputname", "Vigilon" }, nullptr },
        { { "--HELP" }, nullptr },
        { { "--helpme", "-version", "help" }, nullptr },
        { { "--list", "--help" }, "1\tMidi Through Port-0\n" },
        { { "--help", "--list" }, "Usage: FirmwareUpdater " },
        { { "--LIST" }, nullptr },
    };
    const auto outputs = [] { return juce::StringArray { "Midi Through Port-0", "Vigilon MIDI 1" }; };
    for (const auto& c : cases)
    {
        const auto answer = terminalAnswer (c.arguments, outputs);
        ASSERT_EQ (answer.has_value(), c.startsWith != nullptr) << c.arguments.joinIntoString (" ");
        if (answer)
        {
            EXPECT_TRUE (answer->startsWith (c.startsWith)) << c.arguments.joinIntoString (" ") << ":\n" << *answer;
        }
    }
}

TEST (TerminalAnswer, ListNamesEachOutputWithTheNumberThatOutputidTakesForIt)
{
    EXPECT_EQ (terminalAnswer ({ "--list" },
                               [] {
                                   return juce::StringArray { "Midi Through Port-0", "VirMIDI 0-0", "Vigilon MIDI 1" };
                               }),
               std::optional<juce::String> ("1\tMidi Through Port-0\n2\tVirMIDI 0-0\n3\tVigilon MIDI 1\n"));
    EXPECT_EQ (terminalAnswer ({ "--list" }, [] { return juce::StringArray(); }), std::optional<juce::String> (""))
        << "no outputs: nothing listed";
    bool read = false;
    terminalAnswer ({ "--version" },
                    [&]
                    {
                        read = true;
                        return juce::StringArray();
                    });
    EXPECT_FALSE (read) << "the outputs are read for --list alone";
    EXPECT_NE (terminalAnswer ({ "--help" })->indexOf ("--list "), -1) << "--help names it";
}
