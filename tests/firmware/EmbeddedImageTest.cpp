// The image the program carries, as a pedal would receive it.

#include "firmware/FirmwareImageData.h"
#include "transfer/FirmwareImageClass.h"
#include "transfer/SysexFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using Message = std::vector<unsigned char>;

class EmbeddedImage : public ::testing::Test
{
protected:
    FirmwareImageClass record;
    // Must stay below record: members are initialised in the order they are declared, and this one
    // reads record's data and size.
    std::vector<Message> messages = sysexMessages (record.data, record.size);
};
} // namespace

TEST_F (EmbeddedImage, RecordPointsAtTheEmbeddedBytesWithoutACopy)
{
    // Compares the two addresses, not the bytes, so an equal copy elsewhere in memory would fail.
    EXPECT_EQ (record.data, firmwareImageData);
    EXPECT_EQ (record.size, firmwareImageSize);
}

TEST_F (EmbeddedImage, IsABackToBackRunOf455CompleteMessages)
{
    // Two messages of 9 bytes and 453 of 599 make 18 + 271347 = 271365.
    ASSERT_EQ (record.size, 271365u);
    EXPECT_EQ (record.data[0], 0xF0);
    EXPECT_EQ (record.data[record.size - 1], 0xF7);
    ASSERT_EQ (messages.size(), 455u);

    std::size_t total = 0;
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages[i];
        const std::size_t expectedLength = (i == 0 || i == 454) ? 9 : 599;
        ASSERT_EQ (m.size(), expectedLength) << "message " << i;
        EXPECT_EQ (m.front(), 0xF0) << "message " << i;
        // Runs from offset 1 to size - 2, leaving out the framing bytes at both ends, which lie
        // above 7F.
        for (std::size_t k = 1; k + 1 < m.size(); ++k)
            ASSERT_LT (m[k], 0x80) << "message " << i << " offset " << k;
        total += m.size();
    }
    // Fails if splitting the image left out bytes between or after the messages.
    EXPECT_EQ (total, record.size);
}

TEST_F (EmbeddedImage, HeadsCarryOneIdentifierAndTheKindsOfTheirPosition)
{
    ASSERT_EQ (messages.size(), 455u);
    const Message& first = messages.front();

    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages[i];
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ (m[k], first[k]) << "head byte " << k << " of message " << i;

        const bool opening = i == 0, closing = i == 454;
        EXPECT_EQ (m[6], opening ? 0x51 : 0x52) << "kind of message " << i;
        EXPECT_EQ (m[7], (opening || closing) ? 0x01 : 0x00) << "offset 7 of message " << i;
    }
    EXPECT_EQ (first[1], 0x00) << "manufacturer identifier in its three-byte form";
    EXPECT_EQ (messages.front()[8], 0xF7);
    EXPECT_EQ (messages.back()[8], 0xF7);
}

TEST_F (EmbeddedImage, DataMessagesAreNumberedInOrderAndAllDifferent)
{
    // An ASSERT, since the fixed indices below, up to 453, need this many messages.
    ASSERT_EQ (messages.size(), 455u);
    const Message& block0 = messages[1];
    std::set<Message> distinct;
    std::set<int> lowBits;

    for (int n = 0; n < 453; ++n)
    {
        // Skips the opening message; the last n, 452, reads message 453 and leaves out the closing
        // one at 454.
        const auto& m = messages[(std::size_t) n + 1];
        const int b8 = m[8];
        // Data bytes stay below 80, so the block number is spread out: its low seven bits here,
        // bit 7 in offset 8, the bits from 8 up in offset 9. Block 452 gives 68, 1 and 1, as 68 +
        // 128 + 256 = 452.
        EXPECT_EQ (m[10], n % 128) << "block " << n;
        EXPECT_EQ (m[9], n / 256) << "block " << n;
        EXPECT_EQ ((b8 >> 5) & 1, (n >> 7) & 1) << "bit 5 of offset 8 holds bit 7 of block " << n;
        EXPECT_EQ (b8 & 0x08, 0x08) << "bit 3 of offset 8, block " << n;
        EXPECT_EQ (b8 & 0x50, 0x00) << "bits 4 and 6 of offset 8, block " << n;
        EXPECT_EQ (m[11], block0[11]) << "block " << n;
        EXPECT_EQ (m[12], block0[12]) << "block " << n;
        lowBits.insert (b8 & 0x07);
        distinct.insert (m);
    }
    EXPECT_GT (lowBits.size(), 1u) << "bits 0 to 2 of offset 8 vary from block to block";
    EXPECT_EQ (distinct.size(), 453u);
}

#if FIRMWARE_IMAGE_IS_SAMPLE
TEST_F (EmbeddedImage, SampleUsesAManufacturerIdentifierNoDeviceAnswersTo)
{
    // The end iterator is exclusive: offsets 1, 2 and 3 are compared.
    for (const auto& m : messages)
        ASSERT_EQ (Message (m.begin() + 1, m.begin() + 4), (Message { 0x00, 0x00, 0x00 }));
}
#endif

TEST (FirmwareImageRecord, StartsWithTheReleaseDefaults)
{
    const FirmwareImageClass record;
    EXPECT_EQ (record.getProductName(), "Orbitane");
    EXPECT_EQ (record.getVersion(), "1.0.05");
    EXPECT_EQ (record.revision, 706);
    EXPECT_EQ (record.fixedPacing, 0);
}
