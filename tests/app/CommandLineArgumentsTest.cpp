// The arguments as the program hands them to JUCE: well-formed UTF-8
// unchanged, anything malformed replaced, so that JUCE reads each one
// byte for byte.

#include "app/CommandLineArguments.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

struct Case
{
    const char* name;
    std::string given;
    std::string expected;
};
} // namespace

TEST (CommandLineArguments, MalformedUtf8IsReplacedAndWellFormedPassesUnchanged)
{
    // The number of marks matters. A sequence that starts correctly but is cut short gives one
    // mark for all its bytes, as E2 82 at the end does. Where the second byte cannot follow the
    // first, each byte gives its own: E0 80 AF becomes three. Some literals are split after \x80
    // because A and b are hex digits and would be read as part of the escape.
    const Case cases[] = {
        { "ASCII", "--autoupdate", "--autoupdate" },
        { "two, three and four bytes", "\xC3\xA9 \xD9\xA3 \xE2\x82\xAC \xF0\x9F\x8E\xB8",
          "\xC3\xA9 \xD9\xA3 \xE2\x82\xAC \xF0\x9F\x8E\xB8" },
        { "overlong NUL",
          "\xC0\x80"
          "AAAA",
          fffd + fffd + "AAAA" },
        { "overlong slash", "\xE0\x80\xAF", fffd + fffd + fffd },
        { "stray continuation",
          "a\x80"
          "b",
          "a" + fffd + "b" },
        { "cut off at the end", "x\xE2\x82", "x" + fffd },
        { "cut off before ASCII", "\xF0\x9F\x8E-", fffd + "-" },
        { "surrogate", "\xED\xA0\x80", fffd + fffd + fffd },
        { "above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "bytes never used", "\xFE\xFF\xC1", fffd + fffd + fffd },
        { "Latin-1 text", "Ger\xE4t 2", "Ger" + fffd + "t 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = CommandLineArguments::wellFormedUtf8 (c.given.c_str());
        EXPECT_EQ (result, c.expected);
        // A round trip through juce::String must give back the same bytes, which shows that JUCE
        // reads the result as it stands.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (result.c_str())).toStdString(), result);
    }
}

TEST (CommandLineArguments, KeepsEveryArgumentInOrderAndEndsWithANull)
{
    const char* argv[] = { "FirmwareUpdater", "--autoupdate", "--outputid", "\xC0\x80", "", nullptr };
    // The count of 5 leaves out the closing nullptr, as main's argc does.
    CommandLineArguments arguments (5, argv);

    // Stops here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ (arguments.count(), 5);
    EXPECT_STREQ (arguments.pointers()[0], "FirmwareUpdater");
    EXPECT_STREQ (arguments.pointers()[1], "--autoupdate");
    EXPECT_STREQ (arguments.pointers()[2], "--outputid");
    EXPECT_EQ (std::string (arguments.pointers()[3]), fffd + fffd);
    EXPECT_STREQ (arguments.pointers()[4], "\"\"") << "an empty argument keeps its place in JUCE's joined text";
    EXPECT_EQ (arguments.pointers()[5], nullptr);
}
