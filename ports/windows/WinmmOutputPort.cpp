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
};

// A message's bytes and the header that lends them to the driver, together,
// so that both can outlive a driver that never gives them back.
struct LongMessage
{
    MIDIHDR header {};
    std::vector<char> bytes;
};

DWORD flagsOf (const MIDIHDR& header)
{
    // Written by the driver's thread.
    return InterlockedCompareExchange (reinterpret_cast<volatile LONG*> (const_cast<DWORD*> (&header.dwFlags)), 0, 0);
}
} // namespace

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
    if (const auto result = calls.open (&handle, deviceId, doneEvent); result != MMSYSERR_NOERROR)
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
    return { std::unique_ptr<MidiOutputPort> (new WinmmOutputPort (calls, handle, doneEvent)), OpenFailure::none };
}

WinmmOutputPort::WinmmOutputPort (WinmmCalls& calls_, HMIDIOUT handle_, HANDLE doneEvent_)
    : calls (calls_),
      handle (handle_),
      doneEvent (doneEvent_)
{
}

WinmmOutputPort::~WinmmOutputPort()
{
    // No reset here: it would send "all sound off" on every channel, and
    // the pedal is to get nothing but the image. Every send has given its
    // buffer back by now.
    calls.close (handle);
    CloseHandle (doneEvent);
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
    auto message = std::make_unique<LongMessage>();
    message->bytes.assign (data, data + size);
    auto& header = message->header;
    header.lpData = message->bytes.data();
    header.dwBufferLength = header.dwBytesRecorded = (DWORD) size;

    if (calls.prepareHeader (handle, &header) != MMSYSERR_NOERROR)
        return SendResult::failed;

    // No ResetEvent: an old signal only costs a look at the flag, a call to
    // the system does more (under wine, a round trip to its server).
    const bool accepted = calls.longMsg (handle, &header) == MMSYSERR_NOERROR;
    const bool sent = accepted && waitUntilDone (header, sendBoundMs (size));
    const auto failure = accepted ? SendResult::timedOut : SendResult::failed;

    // Whatever the driver still holds, reset gives back, marked done.
    if (! sent && (flagsOf (header) & MHDR_INQUEUE) != 0)
    {
        calls.reset (handle);
        if (! waitUntilDone (header, 1000))
        {
            // The driver keeps the buffer: leave it the memory rather than
            // have it write into memory that is no longer the header's.
            message.release();
            return failure;
        }
    }

    for (int attempt = 0; calls.unprepareHeader (handle, &header) == MIDIERR_STILLPLAYING; ++attempt)
    {
        if (attempt == 500)
        {
            message.release();
            return sent ? SendResult::failed : failure;
        }
        Sleep (2);
    }
    return sent ? SendResult::delivered : failure;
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
