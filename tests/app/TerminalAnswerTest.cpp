/*
 * Runs a table of argument lists through terminalAnswer and compares only how each answer begins,
 * where a leading "Usage: " tells help from version.
 */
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
    };
    for (const auto& c : cases)
    {
        const auto answer = terminalAnswer (c.arguments);
        // An ASSERT ends the whole test at the first row that fails. Past it, an answer implies a
        // non-null startsWith, so the prefix check below never gets nullptr.
        ASSERT_EQ (answer.has_value(), c.startsWith != nullptr) << c.arguments.joinIntoString (" ");
        if (answer)
        {
            EXPECT_TRUE (answer->startsWith (c.startsWith)) << c.arguments.joinIntoString (" ") << ":\n" << *answer;
        }
    }
}
