#pragma once

#include "ports/DevicePatience.h"
#include "ports/MidiDevices.h"
#include "ports/linux/AlsaTakenConnections.h"
#include "ports/linux/RawMidiAccount.h"

#include <chrono>
#include <memory>
#include <optional>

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
    device that takes nothing for devicePatience fails it as stalled; one
    that pauses and goes on is waited for, as long as the whole message
    stays within its bound (messageBound).

    As on the raw road, the final byte of a message goes last and alone, so
    that a device that leaves is known to have left before or after the
    whole message was handed over. What this road cannot see is the driver's
    USB transfers: bytes that have left the buffer count as taken, so a
    device that stops taking data within the last USB transfers of the last
    message is not noticed here. */
class AlsaBridgedOutput final : public MidiOutputPort
{
public:
    using Clock = std::chrono::steady_clock;

    /** Where the output reads the kernel's account of the device's output,
        and how it waits between looks: the system's, or a test's. */
    class Account
    {
    public:
        virtual ~Account() = default;
        /** The account now; none when the device has gone (or the read was cut short). */
        virtual std::optional<RawMidiAccount> read() = 0;
        virtual Clock::time_point now() = 0;
        virtual void sleepFor (std::chrono::milliseconds) = 0;
    };

    /** The account of the raw output hw:card,device,subdevice in /proc/asound. */
    static std::unique_ptr<Account> systemAccount (int card, int device, int subdevice);

    /** Through sequencerOutput, which already addresses the device's port;
        account is that of the raw output behind it. kept names the
        connections that stay, as the user knows their holders; taken holds
        those set aside for as long as the output lives. */
    static OpenedOutput open (std::unique_ptr<MidiOutputPort> sequencerOutput, std::unique_ptr<Account> account,
                              juce::StringArray kept, std::unique_ptr<AlsaTakenConnections> taken = nullptr);

    ~AlsaBridgedOutput() override;

    SendResult sendMessageNow (const juce::MidiMessage& message) override;
    juce::StringArray keptConnections() const override { return kept; }
    juce::StringArray takenConnections() const override;
    GivenBack giveBack() override;

    /** How long looks that find no account may go on before the device
        counts as gone: one look alone may be a read that a busy system cut
        short. */
    static constexpr std::chrono::milliseconds goneAfter { 500 };

private:
    AlsaBridgedOutput (std::unique_ptr<MidiOutputPort> sequencerOutput, std::unique_ptr<Account> account,
                       juce::StringArray kept, std::unique_ptr<AlsaTakenConnections> taken);

    enum class Wait
    {
        done,
        gone,
        stalled
    };

    /** Waits until the device has taken all that the buffer holds; the
        account once it has. */
    Wait waitUntilEmpty (RawMidiAccount& taken);

    /** Hands bytes to the sequencer and waits until the device has taken
        exactly them: done, gone, stalled, or cut (anything but exactly them
        went out), as the result of the whole send. */
    std::optional<SendResult> deliver (const juce::uint8* data, int size, bool finalByte);

    const std::unique_ptr<MidiOutputPort> sequencerOutput;
    const std::unique_ptr<Account> account;
    const juce::StringArray kept;
    std::unique_ptr<AlsaTakenConnections> taken;
    std::optional<long> sentBefore; // the account's count after our last bytes
    Clock::time_point deadline;     // the message's bound
    bool deviceLeft = false;        // the account vanished for good during a send

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaBridgedOutput)
};
