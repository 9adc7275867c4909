#include "transfer/BasicSysexProtocolClass.h"

#include "firmware/SysexImageCheck.h"
#include "ports/InterfaceBaseClass.h"
#include "transfer/FirmwareImageClass.h"

#include <algorithm>
#include <cmath>
#include <thread>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace
{
void quitApplication()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

// The scheduler may wake a sleeper late, by about a timer tick where ticks are
// coarse. Sleep until this far before a deadline, then yield the processor
// until it has passed.
#if JUCE_WINDOWS
 #ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  #define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
 #endif

// Windows 10 1803 and later have a high-resolution waitable timer, which
// keeps its resolution when the window is minimised or hidden (Windows 11
// then lets the system timer that Sleep uses fall back to 15.6 ms). Elsewhere
// the sleep ends up to a system timer tick (about 1 ms, as JUCE asks for) late.
// How late a wake-up comes differs between machines (and under wine, which
// runs timers through its server), so the sleeper learns it: the stretch it
// leaves to yielding is the usual lateness plus twice its usual spread, as a
// round-trip estimator would have it, within 0.5 to 20 ms.
class PacingSleeper
{
public:
    PacingSleeper()
        : timer (CreateWaitableTimerExW (nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS))
    {
    }
    ~PacingSleeper()
    {
        if (timer != nullptr)
            CloseHandle (timer);
    }
    PacingSleeper (const PacingSleeper&) = delete;
    PacingSleeper& operator= (const PacingSleeper&) = delete;

    std::chrono::microseconds fineStretch() const
    {
        const auto us = std::clamp (lateness + 2.0 * spread, 500.0, 20000.0);
        return std::chrono::microseconds ((long long) us);
    }

    void sleepFor (std::chrono::nanoseconds duration)
    {
        const auto start = std::chrono::steady_clock::now();
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG) (duration.count() / 100); // relative, in 100 ns steps
        if (timer != nullptr && SetWaitableTimer (timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject (timer, INFINITE);
        else
            std::this_thread::sleep_for (duration);

        // A single stall (a page fault, a busy machine) counts no more than 20 ms.
        const auto late = std::min (
            20000.0,
            std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start - duration).count());
        const auto error = late - lateness;
        lateness += error / 8;
        spread += (std::abs (error) - spread) / 4;
    }

private:
    const HANDLE timer;
    // Microseconds; a start that assumes a coarse system timer.
    double lateness = timer != nullptr ? 500.0 : 2000.0;
    double spread = 0.0;
};
#else
class PacingSleeper
{
public:
    std::chrono::microseconds fineStretch() const { return std::chrono::microseconds (200); }
    void sleepFor (std::chrono::nanoseconds duration) const { std::this_thread::sleep_for (duration); }
};
#endif
} // namespace

BasicSysexProtocolClass::BasicSysexProtocolClass (InterfaceBaseClass* deviceInterface_,
                                                  FirmwareImageClass* firmwareImage_,
                                                  std::function<void()> requestQuit_, Wait wait_)
    : ProtocolBaseClass (deviceInterface_, firmwareImage_),
      requestQuit (requestQuit_ ? std::move (requestQuit_) : quitApplication),
      wait (wait_ ? std::move (wait_) : waitUntil)
{
}

BasicSysexProtocolClass::~BasicSysexProtocolClass()
{
    stopThread (2000 + longestSendOfTheImage());
}

int BasicSysexProtocolClass::longestSendOfTheImage() const
{
    if (deviceInterface == nullptr || firmwareImage == nullptr)
        return 0;

    // The longest message up to the end of the image, or to a damage that no
    // run goes past.
    std::size_t longest = 0;
    for (std::size_t at = 0; at < firmwareImage->size;)
    {
        const auto scan = scanSysexMessage (firmwareImage->data + at, firmwareImage->size - at);
        if (scan.fault != SysexScan::Fault::none || scan.length == 0)
            break;
        longest = std::max (longest, scan.length);
        at += scan.length;
    }
    return deviceInterface->longestSendMs ((int) longest);
}

const char* const BasicSysexProtocolClass::failedStatus =
    "Update failed: the device was disconnected. Start again from step 1.";
const char* const BasicSysexProtocolClass::stuckStatus =
    "Update failed: the device stopped taking data. Start again from step 1.";
const char* const BasicSysexProtocolClass::disturbedStatus =
    "Update failed: other MIDI data reached the device. Start again from step 1.";

void BasicSysexProtocolClass::startTransfer()
{
    // The application is about to quit after a completed automatic update.
    if (askedToQuit)
        return;

    if (isThreadRunning())
    {
        if (usingDevice)
            return;

        // What is left of the ended run (its status, enabling the chooser,
        // the quit request of an automatic update) gives way to the new run.
        // None of it waits for this thread once the exit request is made.
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    completedARun = false;
    usingDevice = true;
    runUnderWay = true;
    setProgress (0.0);
    startThread();
}

std::chrono::milliseconds BasicSysexProtocolClass::pacingInterval (bool fixedPacing, juce::uint32 length) noexcept
{
    return std::chrono::milliseconds (fixedPacing ? 40 : length / 3 + 10);
}

void BasicSysexProtocolClass::waitUntil (Clock::time_point deadline)
{
    auto now = Clock::now();
    if (now >= deadline)
        return;

    // One timer for the thread's whole run, not one per message.
    static thread_local PacingSleeper sleeper;
    const auto fineStretch = sleeper.fineStretch();
    for (; now < deadline; now = Clock::now())
    {
        if (deadline - now > fineStretch)
            sleeper.sleepFor (deadline - now - fineStretch);
        else
            std::this_thread::yield();
    }
}

bool BasicSysexProtocolClass::setInterfaceEnabled (bool enabled)
{
    if (! interfaceLock.enter (this))
        return false;

    deviceInterface->setEnabled (enabled);
    interfaceLock.exit();
    return true;
}

void BasicSysexProtocolClass::run()
{
    const auto outcome = sendImage();
    usingDevice = false;

    switch (outcome)
    {
        case Outcome::stopped:
            // The close handling is waiting for this thread: leave everything as it is.
            runUnderWay = false;
            return;

        case Outcome::damaged:
            runUnderWay = false;
            setStatusText ("Firmware image is damaged");
            setInterfaceEnabled (true);
            return;

        case Outcome::failed:
        case Outcome::stuck:
        case Outcome::disturbed:
            runUnderWay = false;
            setStatusText (outcome == Outcome::stuck       ? stuckStatus
                           : outcome == Outcome::disturbed ? disturbedStatus
                                                           : failedStatus);
            setInterfaceEnabled (true);
            return;

        case Outcome::completed:
            if (threadShouldExit())
            {
                runUnderWay = false;
                return;
            }
            // Before the run counts as ended: nothing may start after it.
            askedToQuit = autoUpdate;
            runUnderWay = false;
            setStatusText ("Update completed");
            if (setInterfaceEnabled (true) && autoUpdate)
                requestQuit();
            return;
    }
}

BasicSysexProtocolClass::Outcome BasicSysexProtocolClass::sendImage()
{
    const juce::uint32 imageSize = firmwareImage->size;
    const unsigned char* const imageEnd = firmwareImage->data + imageSize;
    readPosition = firmwareImage->data;

    setStatusText ("Uploading firmware");

    // A pedal left with half an image may not start again: refuse a damaged
    // image before its first message rather than at the damage.
    if (! checkSysexImage (firmwareImage->data, imageSize).ok)
        return Outcome::damaged;

    // Paced as pacingInterval and waitUntil describe.
    juce::uint32 bytesSent = 0;

    while (bytesSent < imageSize)
    {
        if (threadShouldExit() || ! setInterfaceEnabled (false))
            return Outcome::stopped;

        const unsigned char* const messageStart = readPosition;
        const auto scan = scanSysexMessage (messageStart, (std::size_t) (imageEnd - messageStart));
        if (scan.fault != SysexScan::Fault::none)
            return Outcome::damaged;
        const auto length = (juce::uint32) scan.length;
        readPosition += length;

        wait (nextSendAllowed);
        if (threadShouldExit())
            return Outcome::stopped;

        // Kept after a failed send too: part of the message may have gone out.
        nextSendAllowed = Clock::now() + pacingInterval (firmwareImage->fixedPacing != 0, length);
        const int result = deviceInterface->sendData (messageStart, (int) length);
        // A pedal restarts the moment it has accepted its firmware: a device
        // that leaves once the last message has gone out to it is done. One
        // that leaves earlier is not.
        const bool last = bytesSent + length == imageSize;
        if (result != InterfaceBaseClass::sent && ! (last && result == InterfaceBaseClass::sentThenGone))
            return result == InterfaceBaseClass::deviceStuck ? Outcome::stuck
                   : result == InterfaceBaseClass::disturbed ? Outcome::disturbed
                                                             : Outcome::failed;

        bytesSent += length;
        if (bytesSent == imageSize)
        {
            // The device has it all, whatever happens next; from here on
            // the run only reports, and a new one may start at once.
            completedARun = true;
            usingDevice = false;
        }
        setProgress ((double) bytesSent / (double) imageSize);
    }

    return Outcome::completed;
}
