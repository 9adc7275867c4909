/*
 * Holds at most one open output and keeps the user's note in step with it. A pick or a run start
 * opens the device through open(), which installs the output with replace(); letting go, a
 * departure or the end of a sharing run goes through close(), which gives connections back and
 * words the result. The picked device outlives close(), since the note needs its name and the next
 * run reopens it. Sends and swaps of the output meet at one lock, while the rest of the state
 * belongs to the message thread.
 */
#include "ports/HeldOutput.h"

#include <utility>

namespace
{
// "A", "A and B", "A, B and C".
juce::String inWords (const juce::StringArray& items)
{
    juce::String text;
    // The last item is tested after the first, so a single item gets no "and": three items join as
    // "A", ", B", " and C".
    for (int i = 0; i < items.size(); ++i)
        text << (i == 0 ? "" : i == items.size() - 1 ? " and " : ", ") << items[i];
    return text;
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

HeldOutput::HeldOutput (MidiDevices& d) : devices (d) {}

HeldOutput::~HeldOutput()
{
    replace (nullptr);
}

juce::String HeldOutput::heldNote (const juce::String& device, const juce::StringArray& taken,
                                   const juce::StringArray& kept)
{
    juce::StringArray sentences;
    if (! taken.isEmpty())
        sentences.add ("For the update, the updater has disconnected " + inWords (taken) + " from " + quoted (device)
                       + "; it connects " + (taken.size() == 1 ? "it" : "them") + " again when the update ends.");
    if (! kept.isEmpty())
        sentences.add (inWords (kept) + (kept.size() == 1 ? " is" : " are") + " also connected to " + quoted (device)
                       + " and cannot be disconnected: the update goes out alongside. If other MIDI data reaches "
                       + quoted (device) + " meanwhile, the update stops.");
    return sentences.joinIntoString (" ");
}

juce::String HeldOutput::givenBackNote (const juce::String& device, const GivenBack& g, bool restarted)
{
    juce::StringArray sentences;
    if (! g.back.isEmpty())
        sentences.add ("Connected again to " + quoted (device) + ": " + inWords (g.back) + ".");
    if (! g.holderGone.isEmpty())
        sentences.add ("Not connected again: " + inWords (g.holderGone) + ", which "
                       + (g.holderGone.size() == 1 ? "has" : "have") + " gone meanwhile.");
    if (! g.deviceLeft.isEmpty())
        sentences.add ("Not connected again: " + inWords (g.deviceLeft) + ", since " + quoted (device) + " has left"
                       + (restarted ? " (a pedal restarts after its update)" : "")
                       + ". Once it is back, PipeWire, JACK or a patchbay may connect to it again by themselves; "
                         "a connection made by hand must be made again.");
    return sentences.joinIntoString (" ");
}

void HeldOutput::replace (std::unique_ptr<MidiOutputPort> next)
{
    std::unique_ptr<MidiOutputPort> old;
    {
        // Waits for a send in progress, since send holds this lock until its message is finished.
        const juce::ScopedLock sl (lock);
        old = std::exchange (output, std::move (next));
    }
    // Closed outside the lock: letting go of a device may take a while.
    old.reset();
}

void HeldOutput::close()
{
    std::unique_ptr<MidiOutputPort> old;
    {
        const juce::ScopedLock sl (lock);
        old = std::exchange (output, nullptr);
    }
    if (old == nullptr)
        return;
    // Asked before giveBack, after which the output no longer has to know what it took.
    const bool tookSome = ! old->takenConnections().isEmpty();
    const bool shared = std::exchange (shares, false);
    const auto givenBack = old->giveBack();
    old.reset();
    // Kept for deviceLeft: if the device goes later, these connections went with it.
    givenBackAfterRun = tookSome ? givenBack : GivenBack {};
    // Needs the device's name, so callers reset picked only after close().
    if (tookSome && picked)
        noteText = givenBackNote (picked->name, givenBack, lastSendWasWhole());
    else if (shared)
        noteText.clear(); // shared, not taken: nothing went, nothing comes back
}

bool HeldOutput::mayRestartWithTakenConnections() const
{
    const juce::ScopedLock sl (lock);
    return output != nullptr && lastSendWasWhole() && ! output->takenConnections().isEmpty();
}

// The initial -1 matches neither value, so a device that has been sent nothing since its pick does
// not count as restarting.
bool HeldOutput::lastSendWasWhole() const
{
    const int last = lastSend.load();
    return last == (int) SendResult::delivered || last == (int) SendResult::deviceLeft;
}

// Needs a picked device. When opening fails, the note and the held output stay as they were.
bool HeldOutput::open (juce::String& reason, OpenFailure& failure)
{
    auto opened = devices.openOutput (*picked);
    failure = opened.failure;
    reason = opened.reason;
    if (opened.output == nullptr)
        return false;

    const auto taken = opened.output->takenConnections();
    const auto kept = opened.output->keptConnections();
    shares = ! taken.isEmpty() || ! kept.isEmpty();
    noteText = heldNote (picked->name, taken, kept);
    replace (std::move (opened.output));
    return true;
}

OpenFailure HeldOutput::pick (const juce::MidiDeviceInfo& device, juce::String& reason)
{
    // Comes before the resets below, because closing the old device may write a note and a record
    // of its own, which must not carry over to the new one.
    letGo();
    ++changes;
    noteText.clear();
    givenBackAfterRun = {};
    lastSend = -1;
    picked = device;
    auto failure = OpenFailure::none;
    if (! open (reason, failure))
        picked.reset();
    return failure;
}

void HeldOutput::letGo()
{
    ++changes;
    close();
    picked.reset();
}

void HeldOutput::deviceLeft()
{
    ++changes;
    // Read without the lock: only the message thread replaces the output, and this runs on it. It
    // must be read before close() empties it.
    const bool wasOpen = output != nullptr;
    close();
    // Connections put back after the last run went with the device's port:
    // the note says so, and what to do, until the next pick.
    if (! wasOpen && picked)
    {
        auto g = std::exchange (givenBackAfterRun, {});
        // What was listed as connected again is now lost: with A in back and B in deviceLeft, the
        // note names B and A as not connected, and back is empty. Names whose program had quit
        // stay as they are.
        g.deviceLeft.addArray (g.back);
        g.deviceLeft.removeDuplicates (false);
        g.back.clear();
        noteText = g.deviceLeft.isEmpty() ? juce::String() : givenBackNote (picked->name, g, lastSendWasWhole());
    }
    picked.reset();
}

void HeldOutput::runStarts()
{
    ++changes;
    // An output that shared nothing stayed open after the last run and is used again as it is.
    if (! picked || output != nullptr)
        return;
    juce::String reason;
    // On failure the device stays picked, so isPicked() is still true while sends return failed.
    auto failure = OpenFailure::none;
    if (! open (reason, failure))
        noteText = reason; // the run's sends fail, and this says why
}

void HeldOutput::runEnded()
{
    // Without connections to return, the output stays open for the next run. A second call finds
    // it closed and does nothing.
    if (output != nullptr && shares)
        close();
}

SendResult HeldOutput::send (const juce::MidiMessage& message)
{
    // Held for the whole send, so the output cannot be closed or destroyed under it.
    const juce::ScopedLock sl (lock);
    const auto result = output != nullptr ? output->sendMessageNow (message) : SendResult::failed;
    // Recorded for failures too, including a send with no output open, so that close() and
    // deviceLeft() judge by the latest attempt.
    lastSend = (int) result;
    return result;
}
