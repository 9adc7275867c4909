#pragma once

#include "transfer/HalvexTime.h"
#include "transfer/ProtocolBaseClass.h"

#include <chrono>
#include <functional>

/** Sends the firmware image to the device interface one SysEx message at a
    time, each whole and unchanged, with at least the paced interval between
    the starts of consecutive messages. */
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

    /** Stops the thread (waiting up to 2 s) before anything it uses can go. */
    ~BasicSysexProtocolClass() override;

    void run() override;
    void startTransfer() override;

    /** The interval after a message of this length: 40 ms with fixed pacing,
        otherwise length / 3 + 10 ms. */
    static std::chrono::milliseconds pacingInterval (bool fixedPacing, juce::uint32 length) noexcept;

private:
    /** Sleeps until the deadline and never returns before it. */
    static void waitUntil (Clock::time_point deadline);

    /** Under the message-manager lock; false when the thread was asked to exit first. */
    bool setInterfaceEnabled (bool enabled);

    void stopOnDamagedImage();

    double runProgress = 0.0;                     // guarded by progressLock
    const unsigned char* readPosition = nullptr;  // worker thread only: the next image byte
    juce::CriticalSection progressLock;
    std::function<void()> requestQuit;
    Wait wait;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSysexProtocolClass)
};
