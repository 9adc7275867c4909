#include "ports/linux/AlsaBridgedOutput.h"

#include "ports/SystemOutput.h"

#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
}

OpenedOutput AlsaBridgedOutput::open (std::unique_ptr<MidiOutputPort> sequencerOutput, int card, int device,
                                      int subdevice, juce::StringArray kept)
{
    // Without the kernel's account there is no flow control: never without it.
    const auto account = RawMidiAccount::read (card, device, subdevice);
    if (! account || account->bufferSize <= 0)
        return OpenedOutput::because (OpenFailure::busy);
    return { std::unique_ptr<MidiOutputPort> (
                 new AlsaBridgedOutput (std::move (sequencerOutput), card, device, subdevice, std::move (kept))),
             OpenFailure::none,
             {} };
}

AlsaBridgedOutput::AlsaBridgedOutput (std::unique_ptr<MidiOutputPort> sequencerOutput_, int card_, int device_,
                                      int subdevice_, juce::StringArray kept_)
    : sequencerOutput (std::move (sequencerOutput_)),
      card (card_),
      device (device_),
      subdevice (subdevice_),
      kept (std::move (kept_))
{
}

AlsaBridgedOutput::Wait AlsaBridgedOutput::waitUntilEmpty (RawMidiAccount& account, Clock::time_point deadline)
{
    // A device that has left takes its account along for good; one look
    // that finds none may also be a read that the busy system cut short.
    constexpr auto goneAfter = std::chrono::milliseconds (500);
    auto lastProgress = Clock::now(), lastSeen = Clock::now();
    long lastSent = -1;
    for (;; std::this_thread::sleep_for (std::chrono::milliseconds (2)))
    {
        // The kernel tells nobody but the opener when the buffer empties:
        // look at its account every few milliseconds.
        auto now = RawMidiAccount::read (card, device, subdevice);
        if (now && now->isEmpty())
        {
            // The file gives the count before the room: read once more, so
            // that the count is taken after the buffer was seen empty.
            now = RawMidiAccount::read (card, device, subdevice);
            if (now && now->isEmpty())
            {
                account = *now;
                return Wait::done;
            }
        }
        const auto time = Clock::now();
        if (! now || now->bufferSize <= 0)
        {
            if (time - lastSeen >= goneAfter)
                return Wait::gone; // the device left, or the bridge let go of it
            continue;
        }
        lastSeen = time;
        if (now->sentBytes != lastSent)
            lastSent = now->sentBytes, lastProgress = time;
        else if (time - lastProgress >= devicePatience)
            return Wait::stalled;
        if (time >= deadline)
            return Wait::stalled;
    }
}

SendResult AlsaBridgedOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const long size = message.getRawDataSize();
    auto toResult = [] (Wait w) { return w == Wait::stalled ? SendResult::timedOut : SendResult::failed; };

    const auto deadline = Clock::now() + std::chrono::milliseconds (longestSystemSendMs ((int) size));
    RawMidiAccount before;
    if (const auto w = waitUntilEmpty (before, deadline); w != Wait::done)
        return toResult (w);
    // More than the buffer holds would be cut; anything else sent to the
    // device since our last message would have reached it in the update.
    if (size <= 0 || size > before.bufferSize || (sentBefore && before.sentBytes != *sentBefore))
        return SendResult::failed;

    if (const auto result = sequencerOutput->sendMessageNow (message); result != SendResult::delivered)
        return result;

    // Once the device has taken it all, exactly the message has gone out:
    // fewer bytes if the bridge dropped some, more if another program's
    // went along.
    RawMidiAccount done;
    if (const auto w = waitUntilEmpty (done, deadline); w != Wait::done)
        return toResult (w);
    if (done.sentBytes != before.sentBytes + size)
        return SendResult::failed;
    sentBefore = done.sentBytes;
    return SendResult::delivered;
}
