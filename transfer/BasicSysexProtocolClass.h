#pragma once

#include "transfer/HalvexTime.h"
#include "transfer/MessageThreadLock.h"
#include "transfer/ProtocolBaseClass.h"

#include <chrono>
#include <functional>

/** Sends the firmware image to the device interface one SysEx message at a
    time, each whole and unchanged, with at least the paced interval between
    the starts of consecutive messages.

    HalvexTime stays a base for the callers that time with it; the pacing
    itself keeps time on std::chrono's steady clock (see waitUntil). */
class BasicSysexProtocolClass final : public ProtocolBaseClass,
                                      public HalvexTime
{
public:
    using Clock = std::chrono::steady_clock;

    /** How the thread waits until a message may go out. */
    using Wait = std::function<void (Clock::time_point deadline)>;

    /** requestQuit is how a completed automatic update ends the application;
        by default it asks the running JUCEApplication to quit. wait, by
        default, sleeps until the deadline; tools that examine what the
        thread sends, not when, may replace it. */
    BasicSysexProtocolClass (InterfaceBaseClass* deviceInterface, FirmwareImageClass* firmwareImage,
                             std::function<void()> requestQuit = {}, Wait wait = {});

    /** Stops the thread before anything it uses can go: waits 2 s beyond the
        longest that a send of the image's longest message can take, so that
        a send under way ends by itself rather than with its thread killed
        (which would leave the device's lock held for ever). */
    ~BasicSysexProtocolClass() override;

    void run() override;

    /** Starts a run from the first message unless one is sending. A run that
        has sent its last message (or failed) is only finishing off; it is
        told to skip the rest, and the new run starts. */
    void startTransfer() override;

    /** The status after a send that did not reach the device. */
    static const char* const failedStatus;

    /** The status after a send that gave up on a device that stopped taking data. */
    static const char* const stuckStatus;

    /** The status after a send that reached the device mixed with other
        MIDI data, or cut short by the MIDI system. */
    static const char* const disturbedStatus;

    /** The interval after a message of this length: 40 ms with fixed pacing,
        otherwise length / 3 + 10 ms. It runs from the moment just before the
        message is handed to the device, so the send's own time counts
        towards it; since a send returns only once the device has taken the
        message, the next one never starts before that either. The work
        before the next message (the message-thread lock, finding the message,
        the progress) is done while the interval runs. */
    static std::chrono::milliseconds pacingInterval (bool fixedPacing, juce::uint32 length) noexcept;

    /** How the thread waits by default: sleeps until the deadline, on the
        monotonic clock, and never returns a moment before it. */
    static void waitUntil (Clock::time_point deadline);

private:
    /** Under the message-manager lock; false when the thread was asked to exit first. */
    bool setInterfaceEnabled (bool enabled);
    MessageThreadLock interfaceLock; // the transfer thread's only

    enum class Outcome
    {
        completed,
        failed,
        stuck,
        disturbed,
        damaged,
        stopped
    };

    /** Walks the image from its first message; says how the run ended. */
    Outcome sendImage();

    /** What the device interface allows for a send of the image's longest message. */
    int longestSendOfTheImage() const;

    const unsigned char* readPosition = nullptr; // worker thread only: the next image byte

    // Worker thread only. Outlives a run, so that a run started right after
    // another keeps the interval after the other's last message.
    Clock::time_point nextSendAllowed {};

    std::function<void()> requestQuit;
    Wait wait;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSysexProtocolClass)
};
