#pragma once

#include "ports/InterfaceBaseClass.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

/** A device interface that keeps what a device would receive: every message,
    with the moment it was handed over. It can be made to fail from the n-th
    send on, as a device that goes away would. */
class RecordingInterface final : public InterfaceBaseClass
{
public:
    using Clock = std::chrono::steady_clock;

    struct Sent
    {
        std::vector<unsigned char> bytes;
        Clock::time_point at;
        bool interfaceWasEnabled;
    };

    int readData (unsigned char*, juce::uint32) override { return 0; }

    int sendData (const unsigned char* bytes, int numBytes) override
    {
        const auto at = Clock::now(); // first: the moment the message is handed over
        Sent sent { { bytes, bytes + numBytes }, at, isEnabled() };
        std::function<void (std::size_t)> hook;
        std::size_t count;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (++attempts >= failingFrom)
                return failure;
            messages.push_back (std::move (sent));
            count = messages.size();
            hook = onSend;
        }
        if (hook)
            hook (count);
        return 0;
    }

    int longestSendMs (int) override { return longestSend; }
    bool isConnected() override { return true; }
    int getPreferredHeight() override { return 50; }
    void selectOutput (int) override {}
    void selectInput (int) override {}

    std::vector<Sent> sent() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages.size();
    }

    /** Called on the sending thread after the n-th message (counted from 1). */
    void setOnSend (std::function<void (std::size_t)> hook)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        onSend = std::move (hook);
    }

    /** The n-th send (counted from 1) and every later one fail with that
        outcome and deliver nothing. */
    void failFrom (std::size_t n, SendOutcome outcome = notSent)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        failingFrom = n;
        failure = outcome;
    }

    /** What longestSendMs answers: the most a send may take. */
    int longestSend = 0;

    /** Sends tried, failed ones included. */
    std::size_t sendCalls() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return attempts;
    }

private:
    mutable std::mutex mutex;
    std::vector<Sent> messages;
    std::size_t attempts = 0;
    std::size_t failingFrom = SIZE_MAX;
    SendOutcome failure = notSent;
    std::function<void (std::size_t)> onSend;
};
