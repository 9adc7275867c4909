#pragma once

#include "ports/DevicePatience.h"
#include "ports/MidiDevices.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <vector>

/** The winmm calls that a WinmmOutputPort makes: Windows' own, or a test's
    stand-in. */
class WinmmCalls
{
public:
    virtual ~WinmmCalls() = default;

    /** midiOutOpen with CALLBACK_EVENT: the driver signals doneEvent when it has finished with a buffer. */
    virtual MMRESULT open (HMIDIOUT* handle, UINT deviceId, HANDLE doneEvent) = 0;
    virtual MMRESULT close (HMIDIOUT handle) = 0;
    virtual MMRESULT prepareHeader (HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT unprepareHeader (HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT longMsg (HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT shortMsg (HMIDIOUT handle, DWORD message) = 0;
    virtual MMRESULT reset (HMIDIOUT handle) = 0;

    /** midiOutGetNumDevs */
    virtual UINT numDevs() = 0;
    /** midiOutGetDevCapsW */
    virtual MMRESULT devCaps (UINT deviceId, MIDIOUTCAPSW* caps) = 0;
    /** The device's interface path (DRV_QUERYDEVICEINTERFACE), or empty. */
    virtual juce::String interfaceOf (UINT deviceId) = 0;

    static WinmmCalls& system();
};

/** A MIDI output through winmm that says when a message did not reach the
    device, and never waits for a driver without a limit.

    JUCE's own Windows output polls for the driver's "done" in 1 ms sleeps
    with no time limit and ignores every error: a pedal unplugged mid-send
    can leave the sender waiting for ever, and each message pays the polling
    step. This one waits for the driver's done event, at most sendBound. */
class WinmmOutputPort final : public MidiOutputPort
{
public:
    /** Opens the device with that winmm index, or says why it cannot. */
    static OpenedOutput open (UINT deviceId, WinmmCalls& calls = WinmmCalls::system());

    /** Opens the output listed so (listOutputs), by the winmm id that names
        it now, and only while that id still names it once it is open. */
    static OpenedOutput open (const juce::MidiDeviceInfo& device, WinmmCalls& calls = WinmmCalls::system());

    /** winmm's outputs, named and identified as JUCE names them: the
        device's name, with "-2", "-3"... for a name that came before, and
        its interface path as identifier (its name where it has none), each
        read from its own winmm id. JUCE reads the interface path by the
        place in its list instead, which is another id once an id whose
        capabilities cannot be read was skipped. */
    struct Listed
    {
        UINT id;
        juce::MidiDeviceInfo info;
    };
    static std::vector<Listed> listOutputs (WinmmCalls& calls = WinmmCalls::system());

    ~WinmmOutputPort() override;

    SendResult sendMessageNow (const juce::MidiMessage& message) override;

    /** How long the driver may take over a SysEx message of that length
        before it counts as lost: the patience with a device that takes
        nothing (devicePatience), plus the message's time on a 31,250 baud
        MIDI cable (10 bits a byte). */
    static DWORD sendBoundMs (int numBytes) noexcept
    {
        return (DWORD) devicePatience.count() + (DWORD) numBytes * 10 * 1000 / 31250 + 1;
    }

    /** After the bound: how long a reset may take to get the buffer back,
        and then how long the driver may go on refusing to unprepare it. */
    static constexpr DWORD resetWaitMs = 1000, unprepareWaitMs = 1000;

    /** The longest a send of that length can take, whatever the driver does. */
    static DWORD longestSendMs (int numBytes) noexcept
    {
        return sendBoundMs (numBytes) + resetWaitMs + unprepareWaitMs;
    }

    /** Drivers report a device as allocated for a moment after its close:
        an open that meets "allocated" tries again this often, this far apart,
        before it tells that another program holds the device. */
    static constexpr int openAttempts = 5;
    static constexpr DWORD openRetryMs = 100;

private:
    WinmmOutputPort (WinmmCalls& calls, HMIDIOUT handle, HANDLE doneEvent);

    struct LongMessage;

    /** Leaves the message's memory to the driver for good, since it may
        still write to it, and takes no more sends. */
    SendResult leaveToTheDriver (std::unique_ptr<LongMessage> message, SendResult result);

    SendResult sendSysex (const juce::uint8* data, int size);
    SendResult sendShort (const juce::uint8* data, int size);

    /** True once the driver has marked the header done, within timeoutMs. */
    bool waitUntilDone (const MIDIHDR& header, DWORD timeoutMs);

    WinmmCalls& calls;
    const HMIDIOUT handle;
    const HANDLE doneEvent;
    // Set once the driver has kept a buffer of ours: nothing more goes
    // through it, so that at most one buffer is left to it.
    bool driverKeepsABuffer = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmOutputPort)
};
