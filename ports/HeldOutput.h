#pragma once

#include "ports/MidiDevices.h"

#include <atomic>
#include <memory>
#include <optional>

/** The output that the chooser holds for updates, and what it tells the
    user about other programs' connections to the device.

    A pick opens the device; where other programs are connected to it, their
    connections are set aside, or, where that cannot be done, the update is
    sent alongside them. When a run ends they are given back and the device
    stays picked; the next run takes it again in the same way. Another pick,
    a failed send or the device leaving lets go of it for good.

    Everything runs on the message thread but send, which the transfer
    thread calls: the output is replaced only under the lock that a send
    holds, so it never changes under a send. */
class HeldOutput final
{
public:
    explicit HeldOutput (MidiDevices& devices);
    ~HeldOutput();

    /** Lets go of what is held and opens device. On failure nothing is
        picked, and reason says why where the platform knows more. */
    OpenFailure pick (const juce::MidiDeviceInfo& device, juce::String& reason);

    /** Lets go of the device: nothing is picked afterwards. */
    void letGo();

    /** The picked device has left the system's list. */
    void deviceLeft();

    /** A run starts: a device given back after the last run is taken again. */
    void runStarts();

    /** A run has ended: connections set aside or shared go back, and the
        device stays picked. */
    void runEnded();

    /** Whether the run that has just ended handed its last message over
        whole with connections set aside: a pedal then restarts and takes
        its port along, which the connections would go back into. */
    bool mayRestartWithTakenConnections() const;

    /** Counts picks, lets go, departures and run starts: what a delayed
        runEnded checks, so that it acts only on the run it was for. */
    int generation() const noexcept { return changes; }

    /** A device is picked: open now, or given back until the next run. */
    bool isPicked() const noexcept { return picked.has_value(); }

    /** Sends through the open output; failed with none open. Any thread. */
    SendResult send (const juce::MidiMessage& message);

    /** What is so now of other programs' connections to the device, in the
        user's words; empty when there is nothing to say. */
    juce::String note() const { return noteText; }

    /** The note while the device is held with these connections set aside
        (taken) and shared (kept). */
    static juce::String heldNote (const juce::String& device, const juce::StringArray& taken,
                                  const juce::StringArray& kept);

    /** The note once the connections set aside have been given back so;
        restarted when the device left once it had taken a whole message,
        as a pedal does that restarts after its update. */
    static juce::String givenBackNote (const juce::String& device, const GivenBack& givenBack, bool restarted);

private:
    /** Opens the picked device; false when it did not open. */
    bool open (juce::String& reason, OpenFailure& failure);

    /** Closes the output, if any, and says what became of its connections. */
    void close();

    /** Whether the last send handed its whole message over: the device
        that leaves afterwards is a pedal restarting, not one unplugged. */
    bool lastSendWasWhole() const;

    void replace (std::unique_ptr<MidiOutputPort> next);

    MidiDevices& devices;
    std::optional<juce::MidiDeviceInfo> picked; // message thread
    bool shares = false;                        // message thread: the open output took or shares connections
    int changes = 0;                            // message thread: see generation
    juce::String noteText;                      // message thread
    GivenBack givenBackAfterRun;                // message thread: what went back into the device after the last run

    std::unique_ptr<MidiOutputPort> output; // replaced under lock, which send holds
    std::atomic<int> lastSend { -1 };       // the last send's SendResult; -1 before any
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldOutput)
};
