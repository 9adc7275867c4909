#pragma once

#include "ports/DevicePatience.h"
#include "ports/MidiDevices.h"
#include "ports/linux/AlsaTakenConnections.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>

/** A hardware MIDI device's raw MIDI output, held for this program alone,
    that hands over each message whole and waits until the device has taken
    it.

    The sequencer reaches a hardware device through the kernel's bridge,
    which copies each event into the device's output buffer and drops what
    does not fit without telling the sender: a device that takes data more
    slowly than it is offered (a pedal writing its flash) loses part of its
    firmware while the sends all succeed. Written here instead, a message
    goes into the buffer whole and the send returns once the device has
    taken all of it (for USB, once its transfers have completed), so
    nothing ever waits in the buffer and nothing can be dropped. Its final
    byte goes last and alone (see sendMessageNow), so that a device that
    leaves is known to have left before or after the whole message was
    handed over, however late the sending thread looks. While this
    output is open no other program can play to the device: the bridge
    cannot open it either. Where other programs' connections to the
    device's port were set aside to open it, the output puts them back when
    it lets go of the device. */
class AlsaRawMidiOutput final : public MidiOutputPort
{
public:
    /** How long a device may take no data at all before a send gives up
        (see devicePatience). An unplugged device is noticed at once,
        without this wait. */
    static constexpr std::chrono::milliseconds stallBound = devicePatience;

    /** The raw MIDI output subdevice "hw:card,device,subdevice", held
        exclusively; fails with busy when another program (or the
        sequencer's bridge, for another program) has it. */
    static OpenedOutput open (int card, int device, int subdevice);

    /** As open; once opened, the output keeps taken and puts its connections
        back when it lets go (taken is left as it is when the open fails). */
    static OpenedOutput open (int card, int device, int subdevice, std::unique_ptr<AlsaTakenConnections>& taken);

    ~AlsaRawMidiOutput() override;

    SendResult sendMessageNow (const juce::MidiMessage& message) override;
    juce::StringArray takenConnections() const override;
    GivenBack giveBack() override;

private:
    AlsaRawMidiOutput (snd_rawmidi_t* handle, bool transfersCanLag);

    enum class Wait
    {
        done,
        gone,
        stalled
    };

    /** Writes the bytes, waiting for room as the device takes data. */
    Wait write (const juce::uint8* data, int size);

    /** Writes the bytes and waits until the device has taken them. */
    Wait deliver (const juce::uint8* data, int size);

    /** Waits until the device has taken all that was written. */
    Wait waitUntilTaken();

    /** Waits until the buffer has emptied, as long as the device keeps
        taking data and the message is within its bound. */
    Wait waitUntilEmpty();

    /** Once the buffer is empty: waits until the device has taken what the
        driver has under way. */
    Wait waitForTransfers();

    /** Bytes free in the buffer, or -1 when the device has gone. */
    long freeSpace();

    snd_rawmidi_t* handle; // null once let go of
    const bool transfersCanLag;
    std::unique_ptr<AlsaTakenConnections> taken; // put back when the device is let go of
    long bufferSize = 0;
    std::chrono::steady_clock::time_point lastProgress;
    std::chrono::steady_clock::time_point deadline; // the message's bound (messageBound)
    long lastFree = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaRawMidiOutput)
};
