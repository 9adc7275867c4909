#include "ports/linux/AlsaBridgedOutput.h"

#include <thread>

namespace
{
class ProcAccount final : public AlsaBridgedOutput::Account
{
public:
    ProcAccount (int c, int d, int s) : card (c), device (d), subdevice (s) {}

    std::optional<RawMidiAccount> read() override { return RawMidiAccount::read (card, device, subdevice); }
    AlsaBridgedOutput::Clock::time_point now() override { return AlsaBridgedOutput::Clock::now(); }
    void sleepFor (std::chrono::milliseconds duration) override { std::this_thread::sleep_for (duration); }

private:
    const int card, device, subdevice;
};
} // namespace

std::unique_ptr<AlsaBridgedOutput::Account> AlsaBridgedOutput::systemAccount (int card, int device, int subdevice)
{
    return std::make_unique<ProcAccount> (card, device, subdevice);
}

OpenedOutput AlsaBridgedOutput::open (std::unique_ptr<MidiOutputPort> sequencerOutput,
                                      std::unique_ptr<Account> account, juce::StringArray kept,
                                      std::unique_ptr<AlsaTakenConnections> taken)
{
    // Without the kernel's account there is no flow control: never without it.
    const auto now = account != nullptr ? account->read() : std::nullopt;
    if (sequencerOutput == nullptr || ! now || now->bufferSize <= 0)
    {
        if (taken != nullptr)
            taken->putBack();
        return OpenedOutput::because (OpenFailure::busy);
    }
    return { std::unique_ptr<MidiOutputPort> (
                 new AlsaBridgedOutput (std::move (sequencerOutput), std::move (account), std::move (kept),
                                        std::move (taken))),
             OpenFailure::none,
             {} };
}

AlsaBridgedOutput::AlsaBridgedOutput (std::unique_ptr<MidiOutputPort> sequencerOutput_,
                                      std::unique_ptr<Account> account_, juce::StringArray kept_,
                                      std::unique_ptr<AlsaTakenConnections> taken_)
    : sequencerOutput (std::move (sequencerOutput_)),
      account (std::move (account_)),
      kept (std::move (kept_)),
      taken (std::move (taken_))
{
}

AlsaBridgedOutput::~AlsaBridgedOutput()
{
    giveBack();
}

juce::StringArray AlsaBridgedOutput::takenConnections() const
{
    return taken != nullptr ? taken->describe() : juce::StringArray();
}

GivenBack AlsaBridgedOutput::giveBack()
{
    if (taken == nullptr)
        return {};
    // A device that left meanwhile comes back with a new port, if at all:
    // there is nothing to put back into.
    const auto connections = std::move (taken);
    return ! deviceLeft && account->read() ? connections->putBack() : connections->letGo();
}

AlsaBridgedOutput::Wait AlsaBridgedOutput::waitUntilEmpty (RawMidiAccount& taken)
{
    // A device that has left takes its account along for good.
    auto lastProgress = account->now(), lastSeen = lastProgress;
    long lastSent = -1;
    for (;; account->sleepFor (std::chrono::milliseconds (2)))
    {
        // The kernel tells nobody but the opener when the buffer empties:
        // look at its account every few milliseconds.
        auto now = account->read();
        if (now && now->isEmpty())
        {
            // The file gives the count before the room: read once more, so
            // that the count is taken after the buffer was seen empty.
            now = account->read();
            if (now && now->isEmpty())
            {
                taken = *now;
                return Wait::done;
            }
        }
        const auto time = account->now();
        if (! now || now->bufferSize <= 0)
        {
            if (time - lastSeen >= goneAfter)
            {
                deviceLeft = true; // or the bridge let go of it
                return Wait::gone;
            }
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

std::optional<SendResult> AlsaBridgedOutput::deliver (const juce::uint8* data, int size, bool finalByte)
{
    // A device that leaves before the final byte has been handed over has
    // not had the message; one that leaves after it may have taken it.
    const auto left = finalByte ? SendResult::deviceLeft : SendResult::failed;
    auto toResult = [left] (Wait w) { return w == Wait::stalled ? SendResult::timedOut : left; };

    RawMidiAccount before;
    if (const auto w = waitUntilEmpty (before); w != Wait::done)
        return w == Wait::stalled ? SendResult::timedOut : SendResult::failed;
    // More than the buffer holds would be cut; anything else sent to the
    // device since our last bytes would have reached it in the update.
    if (size > before.bufferSize)
        return SendResult::failed;
    if (sentBefore && before.sentBytes != *sentBefore)
        return SendResult::disturbed;

    // The sequencer may be the first to see the device go, right after the
    // event was handed over: for the final byte that is a device that left
    // once it had the whole message, whichever look saw it first.
    if (const auto result = sequencerOutput->sendMessageNow (juce::MidiMessage (data, size, 0.0));
        result != SendResult::delivered)
    {
        if (result == SendResult::deviceLeft)
        {
            deviceLeft = true;
            return left;
        }
        return result == SendResult::timedOut ? SendResult::timedOut : SendResult::failed;
    }

    // Once the device has taken it all, exactly these bytes have gone out:
    // fewer if the bridge dropped some, more if another program's went along.
    RawMidiAccount done;
    if (const auto w = waitUntilEmpty (done); w != Wait::done)
        return toResult (w);
    if (done.sentBytes != before.sentBytes + size)
        return SendResult::disturbed;
    sentBefore = done.sentBytes;
    return std::nullopt;
}

SendResult AlsaBridgedOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size <= 0)
        return SendResult::failed;

    // In two steps, as on the raw road: all but the final byte, until the
    // device has taken it, then the final byte alone; both within the
    // message's bound.
    deadline = account->now() + messageBound (size);
    const auto* data = message.getRawData();
    if (size > 1)
        if (const auto body = deliver (data, size - 1, false))
            return *body;
    if (const auto last = deliver (data + size - 1, 1, true))
        return *last;
    return SendResult::delivered;
}
