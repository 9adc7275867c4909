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

const char* const BasicSysexProtocolClass::failedStatus =
    "Update failed: the device was disconnected. Start again from step 1.";

void BasicSysexProtocolClass::startTransfer()
{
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
    setProgress (0.0);
    startThread();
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

void BasicSysexProtocolClass::run()
{
    const auto outcome = sendImage();
    usingDevice = false;

    switch (outcome)
    {
        case Outcome::stopped:
            // The close handling is waiting for this thread: leave everything as it is.
            return;

        case Outcome::damaged:
            setStatusText ("Firmware image is damaged");
            setInterfaceEnabled (true);
            return;

        case Outcome::failed:
            setStatusText (failedStatus);
            setInterfaceEnabled (true);
            return;

        case Outcome::completed:
            if (threadShouldExit())
                return;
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

    // Pacing: the work between two messages (the message-thread lock,
    // finding the next message, publishing progress) is done while the
    // interval runs, and the interval runs from the moment the device layer
    // has finished with a message (a stamp taken before the call could be
    // older than the moment the device took it). The deadline holds on the
    // monotonic clock: never a moment early.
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

        const bool handedOver = deviceInterface->sendData (messageStart, (int) length) == 0;
        // Kept after a failed send too: part of the message may have gone out.
        nextSendAllowed = Clock::now() + pacingInterval (firmwareImage->fixedPacing != 0, length);
        if (! handedOver)
            return Outcome::failed;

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
