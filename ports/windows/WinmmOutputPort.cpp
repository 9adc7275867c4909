#include "ports/windows/WinmmOutputPort.h"

#include <vector>

namespace
{
class SystemWinmmCalls final : public WinmmCalls
{
public:
    MMRESULT open (HMIDIOUT* handle, UINT deviceId, HANDLE doneEvent) override
    {
        return midiOutOpen (handle, deviceId, (DWORD_PTR) doneEvent, 0, CALLBACK_EVENT);
    }
    MMRESULT close (HMIDIOUT handle) override { return midiOutClose (handle); }
    MMRESULT prepareHeader (HMIDIOUT handle, MIDIHDR* header) override
    {
        return midiOutPrepareHeader (handle, header, sizeof (MIDIHDR));
    }
    MMRESULT unprepareHeader (HMIDIOUT handle, MIDIHDR* header) override
    {
        return midiOutUnprepareHeader (handle, header, sizeof (MIDIHDR));
    }
    MMRESULT longMsg (HMIDIOUT handle, MIDIHDR* header) override
    {
        return midiOutLongMsg (handle, header, sizeof (MIDIHDR));
    }
    MMRESULT shortMsg (HMIDIOUT handle, DWORD message) override { return midiOutShortMsg (handle, message); }
    MMRESULT reset (HMIDIOUT handle) override { return midiOutReset (handle); }
    UINT numDevs() override { return midiOutGetNumDevs(); }
    MMRESULT devCaps (UINT deviceId, MIDIOUTCAPSW* caps) override
    {
        return midiOutGetDevCapsW (deviceId, caps, sizeof (MIDIOUTCAPSW));
    }
    juce::String interfaceOf (UINT deviceId) override
    {
        constexpr UINT queryInterfaceSize = DRV_RESERVED + 13, queryInterface = DRV_RESERVED + 12;
        ULONG size = 0;
        WCHAR path[512] = {};
        const auto device = (HMIDIOUT) (UINT_PTR) deviceId;
        if (midiOutMessage (device, queryInterfaceSize, (DWORD_PTR) &size, 0) != MMSYSERR_NOERROR || size == 0
            || size > sizeof (path)
            || midiOutMessage (device, queryInterface, (DWORD_PTR) path, sizeof (path)) != MMSYSERR_NOERROR)
            return {};
        return juce::String (path);
    }
};

DWORD flagsOf (const MIDIHDR& header)
{
    // Written by the driver's thread.
    return InterlockedCompareExchange (reinterpret_cast<volatile LONG*> (const_cast<DWORD*> (&header.dwFlags)), 0, 0);
}
} // namespace

// A message's bytes and the header that lends them to the driver, together,
// so that both can outlive a driver that never gives them back.
struct WinmmOutputPort::LongMessage
{
    MIDIHDR header {};
    std::vector<char> bytes;
};

WinmmCalls& WinmmCalls::system()
{
    static SystemWinmmCalls calls;
    return calls;
}

OpenedOutput WinmmOutputPort::open (UINT deviceId, WinmmCalls& calls)
{
    const HANDLE doneEvent = CreateEventW (nullptr, FALSE, FALSE, nullptr);
    if (doneEvent == nullptr)
        return OpenedOutput::because (OpenFailure::failed);

    HMIDIOUT handle = nullptr;
    MMRESULT result = MMSYSERR_ERROR;
    for (int attempt = 1; attempt <= openAttempts; ++attempt)
    {
        result = calls.open (&handle, deviceId, doneEvent);
        if (result != MMSYSERR_ALLOCATED || attempt == openAttempts)
            break;
        Sleep (openRetryMs);
    }
    if (result != MMSYSERR_NOERROR)
    {
        CloseHandle (doneEvent);
        switch (result)
        {
            case MMSYSERR_ALLOCATED:
                return OpenedOutput::because (OpenFailure::busy);
            case MMSYSERR_BADDEVICEID:
            case MMSYSERR_NODRIVER:
                return OpenedOutput::because (OpenFailure::gone);
            default:
                return OpenedOutput::because (OpenFailure::failed);
        }
    }
    return { std::unique_ptr<MidiOutputPort> (new WinmmOutputPort (calls, handle, doneEvent)), OpenFailure::none, {} };
}

std::vector<WinmmOutputPort::Listed> WinmmOutputPort::listOutputs (WinmmCalls& calls)
{
    std::vector<UINT> ids;
    juce::StringArray names, identifiers;
    const UINT count = calls.numDevs();
    for (UINT id = 0; id < count; ++id)
    {
        MIDIOUTCAPSW caps {};
        if (calls.devCaps (id, &caps) != MMSYSERR_NOERROR)
            continue;
        ids.push_back (id);
        names.add (juce::String (caps.szPname));
        const auto path = calls.interfaceOf (id);
        identifiers.add (path.isNotEmpty() ? path : names[names.size() - 1]);
    }

    // As JUCE tells devices of one name apart.
    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
    identifiers.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));

    std::vector<Listed> listed;
    for (std::size_t i = 0; i < ids.size(); ++i)
        listed.push_back ({ ids[i], juce::MidiDeviceInfo (names[(int) i], identifiers[(int) i]) });
    return listed;
}

namespace
{
// The winmm id that the list names so, or -1.
int idOf (const std::vector<WinmmOutputPort::Listed>& listed, const juce::MidiDeviceInfo& device)
{
    for (auto& output : listed)
        if (output.info == device)
            return (int) output.id;
    return -1;
}
} // namespace

OpenedOutput WinmmOutputPort::open (const juce::MidiDeviceInfo& device, WinmmCalls& calls)
{
    const int id = idOf (listOutputs (calls), device);
    if (id < 0)
        return OpenedOutput::because (OpenFailure::gone);
    auto opened = open ((UINT) id, calls);

    // Windows renumbers the devices after one that goes: if that happened
    // between the look and the open, the open may have taken another device.
    // It is closed unused (the port's going closes it).
    if (opened.output != nullptr && idOf (listOutputs (calls), device) != id)
        return OpenedOutput::because (OpenFailure::gone);
    return opened;
}

WinmmOutputPort::WinmmOutputPort (WinmmCalls& calls_, HMIDIOUT handle_, HANDLE doneEvent_)
    : calls (calls_),
      handle (handle_),
      doneEvent (doneEvent_)
{
}

WinmmOutputPort::~WinmmOutputPort()
{
    // No reset on a clean close: it would send "all sound off" on every
    // channel, and the pedal is to get nothing but the image. A close that
    // fails (the driver says it still plays a buffer) gets a reset and
    // another try. A handle that will not close stays open, and its event
    // with it, which the driver may still signal: the device stays taken
    // until the program ends, which is better than a driver writing into
    // what has been freed.
    if (calls.close (handle) == MMSYSERR_NOERROR)
    {
        CloseHandle (doneEvent);
        return;
    }
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        calls.reset (handle);
        Sleep (20);
        if (calls.close (handle) == MMSYSERR_NOERROR)
        {
            CloseHandle (doneEvent);
            return;
        }
    }
}

SendResult WinmmOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size <= 0)
        return SendResult::failed;
    return size > 3 || data[0] == 0xF0 ? sendSysex (data, size) : sendShort (data, size);
}

bool WinmmOutputPort::waitUntilDone (const MIDIHDR& header, DWORD timeoutMs)
{
    const auto start = GetTickCount64();
    for (;;)
    {
        if ((flagsOf (header) & MHDR_DONE) != 0)
            return true;
        const auto waited = GetTickCount64() - start;
        if (waited >= timeoutMs)
            return false;
        // The event also marks the opening and closing of the device, and may
        // stand for an earlier buffer: the flag decides.
        WaitForSingleObject (doneEvent, (DWORD) (timeoutMs - waited));
    }
}

SendResult WinmmOutputPort::sendSysex (const juce::uint8* data, int size)
{
    if (driverKeepsABuffer)
        return SendResult::failed;

    auto message = std::make_unique<LongMessage>();
    message->bytes.assign (data, data + size);
    auto& header = message->header;
    header.lpData = message->bytes.data();
    header.dwBufferLength = header.dwBytesRecorded = (DWORD) size;

    if (calls.prepareHeader (handle, &header) != MMSYSERR_NOERROR)
        return SendResult::failed;

    // No ResetEvent: an old signal only costs a look at the flag, a call to
    // the system does more (under wine, a round trip to its server). A
    // driver that finishes within the call (Windows' newer MIDI service
    // does) has set the flag by the time the wait looks.
    const bool accepted = calls.longMsg (handle, &header) == MMSYSERR_NOERROR;
    const bool sent = accepted && waitUntilDone (header, sendBoundMs (size));
    const auto failure = accepted ? SendResult::timedOut : SendResult::failed;

    // A buffer the driver took and has not finished with: a reset gives it
    // back, marked done, from any driver that honours it. Whether the
    // driver marks it in its queue or not, it may still hold it.
    if (accepted && ! sent)
    {
        calls.reset (handle);
        if (! waitUntilDone (header, resetWaitMs))
            return leaveToTheDriver (std::move (message), failure);
    }

    const auto start = GetTickCount64();
    while (calls.unprepareHeader (handle, &header) == MIDIERR_STILLPLAYING)
    {
        if (GetTickCount64() - start >= unprepareWaitMs)
            return leaveToTheDriver (std::move (message), sent ? SendResult::failed : failure);
        Sleep (2);
    }
    return sent ? SendResult::delivered : failure;
}

SendResult WinmmOutputPort::leaveToTheDriver (std::unique_ptr<LongMessage> message, SendResult result)
{
    static_cast<void> (message.release()); // never freed: the driver may still write to it
    driverKeepsABuffer = true;
    return result;
}

SendResult WinmmOutputPort::sendShort (const juce::uint8* data, int size)
{
    DWORD packed = 0;
    for (int i = 0; i < size; ++i)
        packed |= (DWORD) data[i] << (8 * i);

    // A driver may be busy with an earlier message for a moment.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const auto result = calls.shortMsg (handle, packed);
        if (result != MIDIERR_NOTREADY)
            return result == MMSYSERR_NOERROR ? SendResult::delivered : SendResult::failed;
        Sleep (1);
    }
    return SendResult::timedOut;
}
