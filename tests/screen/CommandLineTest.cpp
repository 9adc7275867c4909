// What an installer's command line turns into.

#include "screen/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* commandLine;
    bool autoUpdate;
    int outputItemId;
};

void PrintTo (const Case& c, std::ostream* out) { *out << '"' << c.commandLine << '"'; }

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

INSTANTIATE_TEST_SUITE_P (
    Cases, CommandLine,
    ::testing::Values (
        Case { "", false, 1 },
        Case { "--autoupdate --outputid 2", true, 2 },
        Case { "--autoupdate", true, 1 },
        Case { "--autoupdate --OUTPUTID 3", true, 3 },
        Case { "--AUTOUPDATE --outputid 3", false, 1 },
        Case { "--autoupdate --outputid 2 --outputid 3", true, 2 },
        Case { "--autoupdate --outputid   7xyz", true, 7 },
        Case { "--autoupdate --outputid 0", true, 1 },
        Case { "--autoupdate --outputid -4", true, 1 },
        Case { "--autoupdate --outputid 4", true, 4 },
        Case { "--file anything --autoupdate", true, 1 },
        Case { "--inputid 5 --autoupdate --outputid 3", true, 3 },
        Case { "--outputid 3", false, 1 },
        Case { "x--autoupdatey --outputid 2", true, 2 },
        Case { "--autoupdate --outputid +5", true, 5 },
        Case { "--autoupdate --outputid -0", true, 1 },
        Case { "--autoupdate --outputid x5", true, 1 },
        Case { "--autoupdate --outputid 2147483647", true, 2147483647 },
        Case { "--autoupdate --outputid 2147483648", true, 2147483647 },
        Case { "--autoupdate --outputid 99999999999999999999999", true, 2147483647 },
        Case { "--autoupdate --outputid -2147483649", true, 1 },
        Case { "--autoupdate --outputid=2", true, 1 },
        Case { "--autoupdate --outputid2", true, 1 },
        Case { "--autoupdate --outputid \t 6", true, 6 }));
