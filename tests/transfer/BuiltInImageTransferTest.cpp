// A whole run of the built-in image, as the pedal receives it (about 18 s).

#include "firmware/FirmwareImageData.h"
#include "transfer/TransferFixture.h"

#include <chrono>

TEST_F (TransferFixture, BuiltInImageGoesOutAs455PacedMessagesWith100ProgressSteps)
{
    image = FirmwareImageClass();
    image.fixedPacing = 1;

    // The rounded progress a listener could read as each message goes out,
    // that is, after the one before it.
    std::vector<double> progressBeforeSend;
    device.setOnSend ([&] (std::size_t) { progressBeforeSend.push_back (protocol->getProgress()); });

    protocol->startTransfer();
    ASSERT_TRUE (runToEnd (60000));

    const auto sent = device.sent();
    ASSERT_EQ (sent.size(), 455u);
    EXPECT_EQ (sent.front().bytes.size(), 9u);
    EXPECT_EQ (sent.back().bytes.size(), 9u);
    for (std::size_t i = 1; i < 454; ++i)
        ASSERT_EQ (sent[i].bytes.size(), 599u) << "message " << i;
    EXPECT_EQ (everythingSent(), std::vector<unsigned char> (firmwareImageData, firmwareImageData + firmwareImageSize));

    EXPECT_TRUE (pacedStartToStart ([] (std::size_t) { return 40; }));

    EXPECT_EQ (protocol->getProgress(), 1.0);
    EXPECT_EQ (protocol->getStatusText(), "Update completed");

    // progressAfter[k] is the rounded progress once k messages have gone.
    std::vector<double> progressAfter (progressBeforeSend.begin(), progressBeforeSend.end());
    progressAfter.push_back (protocol->getProgress());
    ASSERT_EQ (progressAfter.size(), 456u);

    int changes = 0;
    for (std::size_t k = 1; k < progressAfter.size(); ++k)
        if (progressAfter[k] != progressAfter[k - 1])
            ++changes;
    EXPECT_EQ (changes, 100);
    EXPECT_EQ (progressAfter[3], 0.0);
    EXPECT_EQ (progressAfter[4], 0.01) << "first step after the 4th message";
    EXPECT_EQ (progressAfter[451], 0.99);
    EXPECT_EQ (progressAfter[452], 1.0) << "reaches 1.00 after message 452 of 455";
}
