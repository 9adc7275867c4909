// The kernel's account of a raw MIDI output, read from the text that
// /proc/asound/cardC/midiD shows, as a USB-MIDI device with two ports shows it.

#include "ports/linux/RawMidiAccount.h"

#include <gtest/gtest.h>

namespace
{
// Feeds sample text of the kernel's raw MIDI status to RawMidiAccount::parse and checks the
// figures it returns for one numbered output. The sample has an open output, a closed one and an
// input behind them, so the parser must stop at the next section heading. The parameterized test
// runs over this text, and a separate test covers an open output whose buffer is empty.
const char* const twoPorts = "Vigilon\n"
                             "\n"
                             "Output 0\n"
                             "  Tx bytes     : 271365\n"
                             "  Owner PID    : 150\n"
                             "  Mode         : native\n"
                             "  Buffer size  : 4096\n"
                             "  Avail        : 3497\n"
                             "Output 1\n"
                             "  Tx bytes     : 12\n"
                             "Input 0\n"
                             "  Rx bytes     : 0\n"
                             "  Owner PID    : 151\n"
                             "  Buffer size  : 4096\n"
                             "  Avail        : 0\n";

// One output number and the figures expected for it. Figures that the text lacks are expected as
// 0.
struct Case
{
    const char* what;
    int subdevice;
    bool found;
    long sentBytes;
    int ownerPid;
    long bufferSize, room;
};

class RawMidiAccountText : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (RawMidiAccountText, ReadsTheOutputsOwnLines)
{
    const auto& c = GetParam();
    const auto account = RawMidiAccount::parse (twoPorts, c.subdevice);
    // Must be an assertion that ends the test, since the lines below dereference the optional.
    ASSERT_EQ (account.has_value(), c.found);
    if (! c.found)
        return;
    EXPECT_EQ (account->sentBytes, c.sentBytes);
    EXPECT_EQ (account->ownerPid, c.ownerPid);
    EXPECT_EQ (account->bufferSize, c.bufferSize);
    EXPECT_EQ (account->room, c.room);
    // Output 0 still holds 4096 - 3497 = 599 bytes. Output 1 has size and room both 0, so equality
    // of the two is not enough to count as empty.
    EXPECT_FALSE (account->isEmpty()) << "partly full, or not open at all";
}

// Tests are named by index because the descriptions contain spaces and punctuation, which
// GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P (Cases, RawMidiAccountText,
                          ::testing::Values (Case { "open, partly full", 0, true, 271365, 150, 4096, 3497 },
                                             Case { "closed: only its count, not the input's owner below it", 1, true,
                                                    12, 0, 0, 0 },
                                             Case { "no such output", 2, false, 0, 0, 0, 0 }),
                          [] (const auto& info) { return std::to_string (info.index); });

TEST (RawMidiAccountText, AnOpenOutputWithAllItsRoomIsEmpty)
{
    // The spacing before the colons differs from the sample above, so labels cannot be matched by
    // column.
    const auto account = RawMidiAccount::parse ("x\n\nOutput 0\n  Tx bytes : 9\n  Owner PID : 1\n  Buffer size : 4096\n"
                                                "  Avail : 4096\n",
                                                0);
    ASSERT_TRUE (account.has_value());
    EXPECT_TRUE (account->isEmpty());
}
