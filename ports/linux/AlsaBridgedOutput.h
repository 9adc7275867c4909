#pragma once

#include "ports/DevicePatience.h"
#include "ports/MidiDevices.h"
#include "ports/linux/AlsaSequencerOutput.h"
#include "ports/linux/RawMidiAccount.h"

#include <chrono>
#include <memory>

/** A hardware device's port written through the sequencer beside another
    program's connection that cannot be set aside (PipeWire's MIDI bridge
    makes its connections from a port that lets no one else remove them),
    with the flow control that the kernel's bridge lacks.

    The bridge has the device's raw MIDI output open for that connection,
    copies each event into its buffer and drops what does not fit. So a
    message goes in only once the buffer is empty (the device has taken
    everything before it), and the kernel's account of the output (what it
    has handed to the device, what waits in the buffer) must show exactly
    the message's bytes going in and out: a message cut short, or anything
    else that reached the device while the update ran, fails the send. A
    device that takes nothing for devicePatience fails it as stalled, and
    no send takes longer than a raw MIDI device's longest send
    (longestSystemSendMs), which is what the program waits for when it
    stops an update. */
class AlsaBridgedOutput final : public MidiOutputPort
{
public:
    /** Through sequencer, whose output already addresses the device's port;
        the raw output hw:card,device,subdevice is the one behind it. kept
        names the connections that stay, as the user knows their holders. */
    static OpenedOutput open (std::unique_ptr<MidiOutputPort> sequencerOutput, int card, int device, int subdevice,
                              juce::StringArray kept);

    SendResult sendMessageNow (const juce::MidiMessage& message) override;
    juce::StringArray keptConnections() const override { return kept; }

private:
    AlsaBridgedOutput (std::unique_ptr<MidiOutputPort> sequencerOutput, int card, int device, int subdevice,
                       juce::StringArray kept);

    enum class Wait
    {
        done,
        gone,
        stalled
    };

    /** Waits until the device has taken all that the buffer holds, at most
        until deadline; the account once it has. */
    Wait waitUntilEmpty (RawMidiAccount& account, std::chrono::steady_clock::time_point deadline);

    const std::unique_ptr<MidiOutputPort> sequencerOutput;
    const int card, device, subdevice;
    const juce::StringArray kept;
    std::optional<long> sentBefore; // the account's count after our last message

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaBridgedOutput)
};
