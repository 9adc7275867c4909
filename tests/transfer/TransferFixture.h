#pragma once

#include "support/MessageLoop.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/FirmwareImageClass.h"
#include "support/AutoUpdateGuard.h"
#include "transfer/RecordingInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

/** A transfer wired to a recording device, an image of the test's choosing and
    a quit request that is only counted. */
class TransferFixture : public ::testing::Test
{
protected:
    AutoUpdateGuard autoUpdateGuard; // first: it goes last

    void TearDown() override { protocol.reset(); }

    void useImage (const std::vector<unsigned char>& bytes, bool fixedPacing = true)
    {
        imageBytes = bytes;
        image.data = imageBytes.data();
        image.size = (juce::uint32) imageBytes.size();
        image.fixedPacing = fixedPacing ? 1 : 0;
    }

    /** Pumps the message loop (the thread needs it for its locks) until the run has ended. */
    bool runToEnd (int timeoutMs = 30000)
    {
        return pumpUntil ([this] { return ! protocol->isThreadRunning(); }, timeoutMs);
    }

    std::vector<unsigned char> everythingSent() const
    {
        std::vector<unsigned char> all;
        for (auto& m : device.sent())
            all.insert (all.end(), m.bytes.begin(), m.bytes.end());
        return all;
    }

    std::vector<unsigned char> imageBytes;
    FirmwareImageClass image;
    RecordingInterface device;
    std::atomic<int> quitRequests { 0 };
    std::unique_ptr<BasicSysexProtocolClass> protocol =
        std::make_unique<BasicSysexProtocolClass> (&device, &image, [this] { ++quitRequests; });
};
