#include "transfer/BasicSysexProtocolClass.h"

#include "firmware/SysexImageCheck.h"
#include "ports/InterfaceBaseClass.h"
#include "transfer/FirmwareImageClass.h"

#include <thread>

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
constexpr auto fineStretch = std::chrono::microseconds (2000);
#else
constexpr auto fineStretch = std::chrono::microseconds (200);
#endif
} // namespace

BasicSysexProtocolClass::BasicSysexProtocolClass (InterfaceBaseClass* deviceInterface_,
                                                  FirmwareImageClass* firmwareImage_,
                                                  std::function<void()> requestQuit_,
                                                  Wait wait_)
    : ProtocolBaseClass (deviceInterface_, firmwareImage_),
      requestQuit (requestQuit_ ? std::move (requestQuit_) : quitApplication),
      wait (wait_ ? std::move (wait_) : waitUntil)
{
}

BasicSysexProtocolClass::~BasicSysexProtocolClass()
{
    stopThread (2000);
}

void BasicSysexProtocolClass::startTransfer()
{
    if (! isThreadRunning())
    {
        {
            const juce::ScopedLock sl (progressLock);
            runProgress = 0.0;
        }
        setProgress (0.0);
        startThread();
    }
    else
    {
        // The thread is still finishing a completed run: only reset what is shown.
        const juce::ScopedLock sl (progressLock);
        if (runProgress == 1.0)
        {
            runProgress = 0.0;
            setProgress (0.0);
        }
    }
}

std::chrono::milliseconds BasicSysexProtocolClass::pacingInterval (bool fixedPacing, juce::uint32 length) noexcept
{
    return std::chrono::milliseconds (fixedPacing ? 40 : length / 3 + 10);
}

void BasicSysexProtocolClass::waitUntil (Clock::time_point deadline)
{
    for (auto now = Clock::now(); now < deadline; now = Clock::now())
    {
        if (deadline - now > fineStretch)
            std::this_thread::sleep_for (deadline - now - fineStretch);
        else
            std::this_thread::yield();
    }
}

bool BasicSysexProtocolClass::setInterfaceEnabled (bool enabled)
{
    const juce::MessageManagerLock mml (this);
    if (! mml.lockWasGained())
        return false;

    deviceInterface->setEnabled (enabled);
    return true;
}

void BasicSysexProtocolClass::stopOnDamagedImage()
{
    setStatusText ("Firmware image is damaged");
    setInterfaceEnabled (true);
}

void BasicSysexProtocolClass::run()
{
    const juce::uint32 imageSize = firmwareImage->size;
    const unsigned char* const imageEnd = firmwareImage->data + imageSize;
    readPosition = firmwareImage->data;

    setStatusText ("Uploading firmware");

    // A pedal left with half an image may not start again: refuse a damaged
    // image before its first message rather than at the damage.
    if (! checkSysexImage (firmwareImage->data, imageSize).ok)
    {
        stopOnDamagedImage();
        return;
    }

    juce::uint32 bytesSent = 0;
    double fraction;
    {
        const juce::ScopedLock sl (progressLock);
        fraction = runProgress;
    }

    // The work between two messages (the message-thread lock, finding the
    // next message, publishing progress) is done while the interval runs, so
    // that each message goes out as soon after its deadline as the system
    // allows. The deadline holds on the monotonic clock: never a moment early.
    //
    // The interval runs from the moment the device layer has finished with a
    // message, not from just before it was handed over: a stamp taken before
    // the call can be older than the moment the device really took the
    // message (the thread may be preempted in between), and the next message
    // would then reach the device too early. Sends return within microseconds
    // to a few milliseconds, so this costs next to nothing.
    Clock::time_point nextSendAllowed {};

    while (fraction != 1.0)
    {
        if (threadShouldExit())
            return;

        if (! setInterfaceEnabled (false))
            return;

        const unsigned char* const messageStart = readPosition;
        const auto scan = scanSysexMessage (messageStart, (std::size_t) (imageEnd - messageStart));
        if (scan.fault != SysexScan::Fault::none)
        {
            stopOnDamagedImage();
            return;
        }
        const auto length = (juce::uint32) scan.length;
        readPosition += length;

        wait (nextSendAllowed);
        if (threadShouldExit())
            return;

        deviceInterface->sendData (messageStart, (int) length);
        nextSendAllowed = Clock::now() + pacingInterval (firmwareImage->fixedPacing != 0, length);

        bytesSent += length;
        fraction = (double) bytesSent / (double) imageSize;
        setProgress (fraction);

        const juce::ScopedLock sl (progressLock);
        runProgress = fraction;
    }

    // The last message gets its interval too, so that a new run started at
    // once cannot follow it too closely.
    wait (nextSendAllowed);

    if (threadShouldExit())
        return;

    completedARun = true;
    setStatusText ("Update completed");
    readPosition = firmwareImage->data;

    if (! setInterfaceEnabled (true))
        return;

    if (autoUpdate)
        requestQuit();
}
