#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** How a send to a MIDI output ended. */
enum class SendResult
{
    delivered,  // the device has taken the whole message
    failed,     // it has not: the device is gone, or the MIDI layer refused the message
    timedOut,   // the device took nothing for longer than the output waits
    deviceLeft, // the whole message had gone out to the device when the device left:
                // it may have taken it, as a pedal does that restarts once it has its firmware
    disturbed   // what reached the device was not exactly the message: another program's
                // data went along, or a sound server's bridge cut the message short
};

/** What became of the other programs' connections that an output set
    aside, once it let go of the device; each named by its holder. */
struct GivenBack
{
    juce::StringArray back;       // connected again
    juce::StringArray holderGone; // their program quit meanwhile: nothing to connect
    juce::StringArray deviceLeft; // the device had left: they could not be connected again

    bool isEmpty() const { return back.isEmpty() && holderGone.isEmpty() && deviceLeft.isEmpty(); }
};

/** An open MIDI output. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends at once and returns when the MIDI layer has finished with the
        message, or has given up on a device that stopped taking data. */
    virtual SendResult sendMessageNow (const juce::MidiMessage& message) = 0;

    /** Other programs' connections to the device that the output set aside
        to have the device alone, each named by its holder as the user knows
        it; empty when it took none. */
    virtual juce::StringArray takenConnections() const { return {}; }

    /** Other programs' connections to the device that the output could not
        set aside and sends beside, each named by its holder; empty when
        there are none. */
    virtual juce::StringArray keptConnections() const { return {}; }

    /** Lets go of the device and puts back the connections it set aside,
        where both ends are still there; says what became of each. The
        output sends nothing afterwards. Closing does the same. */
    virtual GivenBack giveBack() { return {}; }
};

/** An open and started MIDI input; closing it stops it. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
};

/** Why an output did not open. */
enum class OpenFailure
{
    none,
    gone,  // no such device now, or another one where the list named it
    busy,  // another program holds the device
    failed // anything else the MIDI layer refused
};

/** An opened output, or why there is none. */
struct OpenedOutput
{
    std::unique_ptr<MidiOutputPort> output;
    OpenFailure failure = OpenFailure::none;
    juce::String reason; // for the user, where the platform knows more than the failure: who holds the device

    static OpenedOutput because (OpenFailure f, juce::String why = {}) { return { nullptr, f, std::move (why) }; }
};

/** Watches the system's list of MIDI outputs for as long as it lives. */
class MidiDeviceWatch
{
public:
    virtual ~MidiDeviceWatch() = default;
};

/** The computer's MIDI devices: the one narrow way into the operating
    system's MIDI, so that the rest of the program (and its tests) can do
    without it. */
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    /** Calls changed on the message thread a moment after the list of
        outputs may have changed (a device plugged in or out, another
        program's port opened or closed), for as long as the watch lives;
        null where the system cannot be watched. */
    virtual std::unique_ptr<MidiDeviceWatch> watchOutputs (std::function<void()> changed) = 0;

    /** Opens the output that the list named so: only while that identifier
        still stands for a device of that name. */
    virtual OpenedOutput openOutput (const juce::MidiDeviceInfo& device) = 0;

    /** Opens and starts the input, which then calls back on JUCE's MIDI thread;
        null when it cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback& callback) = 0;

    /** The longest that an output's send of a message of that length can
        take, whatever the device does. */
    virtual int longestSendMs (int numBytes) = 0;

    /** What helps after a failed update, where the computer's MIDI system
        is known for trouble; empty elsewhere. */
    virtual juce::String failureAdvice() = 0;

    /** Why the system keeps this account from its MIDI devices altogether
        (so that the list is empty), in words for the user with what mends
        it; empty when it does not. */
    virtual juce::String accessProblem() { return {}; }

    /** The words for a file of the MIDI system that the system refused this
        account (EACCES, EPERM): what the account may not do, the file, and
        what usually mends it. */
    static juce::String refusedAccess (const juce::String& file);

    /** The operating system's devices, named as JUCE names them. Outputs are
        the program's own, which report failed sends, and on Windows the
        program lists them itself: see ports/linux and ports/windows. */
    static MidiDevices& system();
};
