// What an installer's command line turns into.

#include "screen/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
// Runs evaluateCommandLine over tables of command lines and compares the mode, output number and
// optional output name it returns, then feeds lists of output names to outputItemIdForName. The
// two parameterised suites pair a row struct with a PrintTo overload, so that a failing row shows
// its command line; the two plain tests loop over local tables and stream a name into the failure
// message. Item ids count from 1 in list order, and the id one past the last output means
// "(Disconnected)". No case depends on another, so rows can be added or moved freely.
struct Case
{
    const char* commandLine;
    bool autoUpdate;
    int outputItemId;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Case. Without it a failing row would be printed as raw bytes.
void PrintTo (const Case& c, std::ostream* out)
{
    *out << '"' << c.commandLine << '"';
}

class CommandLine : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (CommandLine, GivesModeAndOutputItemId)
{
    const auto options = evaluateCommandLine (GetParam().commandLine);
    EXPECT_EQ (options.autoUpdate, GetParam().autoUpdate);
    EXPECT_EQ (options.outputItemId, GetParam().outputItemId);
}

// The rows pin down the parsing rules. "--autoupdate" is case-sensitive and may sit inside a
// longer word, and without it the id stays 1 even after "--outputid 3". "--outputid" matches in
// any case, needs whitespace before its number, and the first of two wins. Reading stops at the
// first non-digit, so "7xyz" gives 7. Results below 1 become 1, and 2147483648 is held at
// 2147483647 instead of wrapping round.
INSTANTIATE_TEST_SUITE_P (
    Cases, CommandLine,
    ::testing::Values (
        Case { "", false, 1 }, Case { "--autoupdate --outputid 2", true, 2 }, Case { "--autoupdate", true, 1 },
        Case { "--autoupdate --OUTPUTID 3", true, 3 }, Case { "--AUTOUPDATE --outputid 3", false, 1 },
        Case { "--autoupdate --outputid 2 --outputid 3", true, 2 }, Case { "--autoupdate --outputid   7xyz", true, 7 },
        Case { "--autoupdate --outputid 0", true, 1 }, Case { "--autoupdate --outputid -4", true, 1 },
        Case { "--autoupdate --outputid 4", true, 4 }, Case { "--file anything --autoupdate", true, 1 },
        Case { "--inputid 5 --autoupdate --outputid 3", true, 3 }, Case { "--outputid 3", false, 1 },
        Case { "x--autoupdatey --outputid 2", true, 2 }, Case { "--autoupdate --outputid +5", true, 5 },
        Case { "--autoupdate --outputid -0", true, 1 }, Case { "--autoupdate --outputid x5", true, 1 },
        Case { "--autoupdate --outputid 2147483647", true, 2147483647 },
        Case { "--autoupdate --outputid 2147483648", true, 2147483647 },
        Case { "--autoupdate --outputid 99999999999999999999999", true, 2147483647 },
        Case { "--autoupdate --outputid -2147483649", true, 1 }, Case { "--autoupdate --outputid=2", true, 1 },
        Case { "--autoupdate --outputid2", true, 1 }, Case { "--autoupdate --outputid \t 6", true, 6 }));

// --outputname: what it reads, and which output it then names.
namespace
{
struct NameCase
{
    const char* commandLine;
    // Empty optional and empty string are different results: no usable option gives nullopt, while
    // a quoted empty name gives an empty string.
    std::optional<juce::String> outputName;
};

void PrintTo (const NameCase& c, std::ostream* out)
{
    *out << '"' << c.commandLine << '"';
}

class OutputNameOption : public ::testing::TestWithParam<NameCase>
{
};
} // namespace

TEST_P (OutputNameOption, IsReadOnlyInAutomaticMode)
{
    const auto options = evaluateCommandLine (GetParam().commandLine);
    EXPECT_EQ (options.outputName, GetParam().outputName);
}

// An unquoted name ends at the first space, so "Vigilon USB" without quotes gives "Vigilon". A
// missing closing quote takes the rest of the line. The name keeps its case here; ignoring case is
// left to the lookup.
INSTANTIATE_TEST_SUITE_P (
    Cases, OutputNameOption,
    ::testing::Values (NameCase { "--autoupdate", std::nullopt }, NameCase { "--outputname Vigilon", std::nullopt },
                       NameCase { "--autoupdate --outputname Vigilon", juce::String ("Vigilon") },
                       NameCase { "--outputname vigilon --autoupdate", juce::String ("vigilon") },
                       NameCase { "--autoupdate --OUTPUTNAME Vigilon --outputid 3", juce::String ("Vigilon") },
                       NameCase { "--autoupdate --outputname \"Vigilon USB\" --outputid 3",
                                  juce::String ("Vigilon USB") },
                       NameCase { "--autoupdate --outputname Vigilon USB", juce::String ("Vigilon") },
                       NameCase { "--autoupdate --outputname \"Vigilon USB", juce::String ("Vigilon USB") },
                       NameCase { "--autoupdate --outputname \"\"", juce::String() },
                       NameCase { "--autoupdate --outputname", std::nullopt },
                       NameCase { "--autoupdate --outputname=Vigilon", std::nullopt },
                       NameCase { "--autoupdate --outputname   \t VirMIDI", juce::String ("VirMIDI") }));

TEST (OutputNameOption, NamesTheFirstOutputWhoseNameContainsItInAnyCase)
{
    // The order matters to the expected ids: "MIDI 2" gives 3 because "VirMIDI 2-0" contains it
    // and comes before "Vigilon USB MIDI 2". With four outputs, no match is 4 + 1 = 5.
    const juce::StringArray outputs { "Midi Through Port-0", "Vigilon USB MIDI 1", "VirMIDI 2-0",
                                      "Vigilon USB MIDI 2" };
    const struct
    {
        const char* name;
        int itemId;
    } cases[] = {
        { "Vigilon", 2 }, { "vigilon usb", 2 }, { "MIDI 2", 3 }, { "usb midi 2", 4 },
        { "virmidi", 3 }, { "midi", 1 },        { "Halvex", 5 }, // no match: "(Disconnected)"
        { "", 5 },                                               // an empty name names nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (outputItemIdForName (outputs, c.name), c.itemId) << c.name;

    EXPECT_EQ (outputItemIdForName ({}, "Vigilon"), 1) << "no outputs: item 1 is \"(Disconnected)\"";
}

TEST (OutputNameOption, FindsThePedalUnderEachOfWindowsNamingStyles)
{
    // Windows MIDI Services names a port as winmm always has (with
    // "MIDIOUT2 (...)" for a device's further ports), in its new style from
    // the device's and jack's names, or as the user renamed it.
    const struct
    {
        // Two outputs in each row, so 2 means the second one was found and 3 means no match.
        juce::StringArray outputs;
        const char* name;
        int itemId;
    } cases[] = {
        { { "Microsoft GS Wavetable Synth", "Vigilon" }, "Vigilon", 2 },
        { { "Microsoft GS Wavetable Synth", "MIDIOUT2 (Vigilon)" }, "Vigilon", 2 },
        { { "Microsoft GS Wavetable Synth", "Vigilon MIDI Out" }, "Vigilon", 2 },
        { { "Microsoft GS Wavetable Synth", "Halvex pedal" }, "Vigilon", 3 },      // renamed: not found...
        { { "Microsoft GS Wavetable Synth", "Halvex pedal" }, "halvex pedal", 2 }, // ...but by its new name
    };
    for (const auto& c : cases)
        EXPECT_EQ (outputItemIdForName (c.outputs, c.name), c.itemId) << c.outputs[1];
}
