#pragma once

#include "support/MessageLoop.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/FirmwareImageClass.h"
#include "support/AutoUpdateGuard.h"
#include "transfer/RecordingInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** A transfer wired to a recording device, an image of the test's choosing and
    a quit request that is only counted. It waits as the program does, and
    notes each wait. */
class TransferFixture : public ::testing::Test
{
protected:
    using Clock = BasicSysexProtocolClass::Clock;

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

    /** A wait of the transfer: the deadline it was given, and when it ended. */
    struct Wait
    {
        Clock::time_point deadline, ended;
    };

    std::vector<Wait> waits() const
    {
        const std::lock_guard<std::mutex> lock (waitsMutex);
        return waitsSeen;
    }

    /** The pacing promise, start to start, as the sender keeps it: every
        message after the first is handed over at least its interval (given
        the previous message's length, in ms) after a moment just before the
        previous message's send, that is, after the wait before that message
        had ended and no later than its handover. Device-side gaps can be
        shorter by however long the sender was held up between that moment
        and the handover, so they are not what this judges. */
    ::testing::AssertionResult pacedStartToStart (const std::function<int (std::size_t previousLength)>& intervalMs)
    {
        const auto sent = device.sent();
        const auto seen = waits();
        if (seen.size() < sent.size())
            return ::testing::AssertionFailure() << seen.size() << " waits for " << sent.size() << " messages";
        for (std::size_t i = 1; i < sent.size(); ++i)
        {
            const auto interval = std::chrono::milliseconds (intervalMs (sent[i - 1].bytes.size()));
            const auto previousStart = seen[i].deadline - interval;
            if (previousStart < seen[i - 1].ended || previousStart > sent[i - 1].at)
                return ::testing::AssertionFailure() << "the interval before message " << i
                                                     << " does not run from just before the send of message " << i - 1;
            if (sent[i].at < seen[i].deadline)
                return ::testing::AssertionFailure() << "message " << i << " went out before its interval had run";
        }
        return ::testing::AssertionSuccess();
    }

    std::vector<unsigned char> imageBytes;
    FirmwareImageClass image;
    RecordingInterface device;
    std::atomic<int> quitRequests { 0 };

private:
    mutable std::mutex waitsMutex;
    std::vector<Wait> waitsSeen;

protected:
    std::unique_ptr<BasicSysexProtocolClass> protocol = std::make_unique<BasicSysexProtocolClass> (
        &device, &image, [this] { ++quitRequests; },
        [this] (Clock::time_point deadline)
        {
            BasicSysexProtocolClass::waitUntil (deadline);
            const auto ended = Clock::now();
            const std::lock_guard<std::mutex> lock (waitsMutex);
            waitsSeen.push_back ({ deadline, ended });
        });
};
