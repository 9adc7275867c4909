#include "app/TerminalAnswer.h"
#include "ports/MidiDevices.h"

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
            EXPECT_TRUE (answer->output.startsWith (c.startsWith)) << c.arguments.joinIntoString (" ") << ":\n"
                                                                   << answer->output;
            EXPECT_EQ (answer->exitCode, 0);
        }
    }
}

TEST (TerminalAnswer, ListNamesEachOutputWithTheNumberThatOutputidTakesForIt)
{
    const auto three = [] { return juce::StringArray { "Midi Through Port-0", "VirMIDI 0-0", "Vigilon MIDI 1" }; };
    const auto listed = terminalAnswer ({ "--list" }, three, [] { return juce::String ("refused"); });
    ASSERT_TRUE (listed.has_value());
    EXPECT_EQ (listed->output, "1\tMidi Through Port-0\n2\tVirMIDI 0-0\n3\tVigilon MIDI 1\n");
    EXPECT_EQ (listed->error, "") << "outputs listed: nothing keeps the account from them";
    EXPECT_EQ (listed->exitCode, 0);

    const auto none = terminalAnswer ({ "--list" }, [] { return juce::StringArray(); });
    EXPECT_EQ (none->output, "") << "no outputs: nothing listed";
    EXPECT_EQ (none->exitCode, 0);

    // The system keeps the account from the MIDI devices: why, on standard error.
    const auto refused = terminalAnswer (
        { "--list" }, [] { return juce::StringArray(); }, [] { return MidiDevices::refusedAccess ("/dev/snd/seq"); });
    EXPECT_EQ (refused->output, "");
    EXPECT_EQ (refused->error, "FirmwareUpdater: " + MidiDevices::refusedAccess ("/dev/snd/seq") + "\n");
    EXPECT_EQ (refused->exitCode, 1);

    bool read = false;
    terminalAnswer ({ "--version" },
                    [&]
                    {
                        read = true;
                        return juce::StringArray();
                    });
    EXPECT_FALSE (read) << "the outputs are read for --list alone";
    EXPECT_NE (terminalAnswer ({ "--help" })->output.indexOf ("--list "), -1) << "--help names it";
}
