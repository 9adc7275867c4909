// The build refuses a firmware image file that is not a clean run of complete
// SysEx messages, and says where and why.

#include "firmware/SysexImageCheck.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace
{
// One row serves both halves of the test: the direct call of checkSysexImage and the run of the
// embedding tool.
struct BrokenImage
{
    const char* name;
    std::vector<unsigned char> bytes;
    // Counted from 0. For a file that stops inside a message it is the size: 1 for the lone F0.
    std::size_t offset;
    const char* ruleWords;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BrokenImage's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo (const BrokenImage& image, std::ostream* out)
{
    *out << image.name;
}

class BrokenImageFile : public ::testing::TestWithParam<BrokenImage>
{
};

std::string writeTempFile (const std::vector<unsigned char>& bytes)
{
    // A writable array, because mkstemp puts the chosen name over the X's in place.
    char path[] = "/tmp/updater-image-XXXXXX";
    const int fd = mkstemp (path);
    if (fd < 0)
        throw std::runtime_error ("mkstemp failed");
    // Only the descriptor goes; the file stays and is reopened by name. The temporary stream below
    // closes at the end of its statement, before the path is returned.
    close (fd);
    std::ofstream (path, std::ios::binary)
        .write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    return path;
}
} // namespace

TEST_P (BrokenImageFile, StopsTheBuildNamingFileOffsetAndRule)
{
    const auto& c = GetParam();

    const auto result = checkSysexImage (c.bytes.data(), c.bytes.size());
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.faultOffset, c.offset);
    EXPECT_NE (result.fault.find (c.ruleWords), std::string::npos) << result.fault;

    const auto path = writeTempFile (c.bytes);
    const auto run = runCommand (EMBED_IMAGE_TOOL, { path, path + ".cpp" });
    // Removed before the expectations, which need only the captured run. The results are ignored,
    // so the tool need not have left an output file.
    std::remove (path.c_str());
    std::remove ((path + ".cpp").c_str());

    EXPECT_NE (run.exitCode, 0);
    EXPECT_NE (run.errorOutput.find (path), std::string::npos) << run.errorOutput;
    // The colon ends the number, so offset 6 cannot match a report of 60.
    EXPECT_NE (run.errorOutput.find ("byte offset " + std::to_string (c.offset) + ":"), std::string::npos)
        << run.errorOutput;
    EXPECT_NE (run.errorOutput.find (c.ruleWords), std::string::npos) << run.errorOutput;
}

// The lambda makes each row's name the end of its test name, so names must be unique and without
// spaces.
INSTANTIATE_TEST_SUITE_P (
    Cases, BrokenImageFile,
    ::testing::Values (
        BrokenImage { "Empty", {}, 0, "empty" },
        BrokenImage { "NoF7AtTheEnd", { 0xF0, 0x01, 0xF7, 0xF0, 0x01, 0x02 }, 6, "ends before the F7" },
        BrokenImage { "StatusByteInsideAMessage", { 0xF0, 0x01, 0x90, 0x02, 0xF7 }, 2, "status byte 90" },
        BrokenImage {
            "ByteBetweenMessages", { 0xF0, 0x01, 0xF7, 0x00, 0xF0, 0x02, 0xF7 }, 3, "must start here with F0" },
        BrokenImage { "ByteAfterTheLastMessage", { 0xF0, 0x01, 0xF7, 0x7F }, 3, "must start here with F0" },
        BrokenImage { "DoesNotStartWithF0", { 0x01, 0xF0, 0xF7 }, 0, "must start here with F0" },
        BrokenImage { "LoneF0", { 0xF0 }, 1, "ends before the F7" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ImageCheck, AcceptsBackToBackCompleteMessagesAndCountsThem)
{
    // F0 F7 is a message with no data; 00 and 7F are the ends of the data byte range.
    const std::vector<unsigned char> bytes { 0xF0, 0xF7, 0xF0, 0x00, 0x7F, 0xF7, 0xF0, 0x11, 0xF7 };
    const auto result = checkSysexImage (bytes.data(), bytes.size());
    EXPECT_TRUE (result.ok) << result.fault;
    EXPECT_EQ (result.messageCount, 3u);
}

TEST (ImageCheck, EmbedToolNamesAMissingFile)
{
    const auto run = runCommand (EMBED_IMAGE_TOOL, { "/nonexistent/firmware.syx", "/tmp/updater-unused.cpp" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_NE (run.errorOutput.find ("/nonexistent/firmware.syx"), std::string::npos) << run.errorOutput;
}
