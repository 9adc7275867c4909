// The Windows MIDI output against a stand-in for the winmm driver calls:
// what a send reports, and how long it may take, when the driver finishes,
// never finishes, or fails. Cross-built with the program; tests/windows/run
// runs it under wine. Ends with a "N passed, M failed" line.

#include "ports/windows/WinmmOutputPort.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Plays the driver: takes buffers, and finishes them after a delay, never,
    or not at all even when reset. */
class StandInDriver final : public WinmmCalls
{
public:
    enum class Finish
    {
        after,
        never,
        notEvenOnReset
    };

    Finish finish = Finish::after;
    DWORD finishAfterMs = 30;
    MMRESULT longMsgResult = MMSYSERR_NOERROR;
    MMRESULT prepareResult = MMSYSERR_NOERROR;
    MMRESULT shortMsgResult = MMSYSERR_NOERROR;

    std::vector<std::string> calls;
    std::vector<char> bytesTaken;
    std::vector<DWORD> shortMessages;
    std::atomic<long long> finishedAt { 0 }; // Clock ticks when the done event was set

    ~StandInDriver() override
    {
        if (finisher.joinable())
            finisher.join();
    }

    MMRESULT open (HMIDIOUT* handle, UINT, HANDLE event) override
    {
        calls.push_back ("open");
        doneEvent = event;
        *handle = reinterpret_cast<HMIDIOUT> (1);
        SetEvent (doneEvent); // winmm's "opened" notification comes through the same event
        return MMSYSERR_NOERROR;
    }
    MMRESULT close (HMIDIOUT) override
    {
        calls.push_back ("close");
        return MMSYSERR_NOERROR;
    }
    MMRESULT prepareHeader (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("prepare");
        if (prepareResult == MMSYSERR_NOERROR)
            header->dwFlags |= MHDR_PREPARED;
        return prepareResult;
    }
    MMRESULT unprepareHeader (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("unprepare");
        if ((header->dwFlags & MHDR_INQUEUE) != 0)
            return MIDIERR_STILLPLAYING;
        header->dwFlags &= ~(DWORD) MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT longMsg (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("longMsg");
        if (longMsgResult != MMSYSERR_NOERROR)
            return longMsgResult;
        bytesTaken.assign (header->lpData, header->lpData + header->dwBufferLength);
        header->dwFlags = (header->dwFlags & ~(DWORD) MHDR_DONE) | MHDR_INQUEUE;
        if (finish == Finish::after)
            finisher = std::thread (
                [this, header]
                {
                    Sleep (finishAfterMs);
                    markDone (header);
                });
        else
            pending = header;
        return MMSYSERR_NOERROR;
    }
    MMRESULT shortMsg (HMIDIOUT, DWORD message) override
    {
        calls.push_back ("shortMsg");
        shortMessages.push_back (message);
        return shortMsgResult;
    }
    MMRESULT reset (HMIDIOUT) override
    {
        calls.push_back ("reset");
        if (pending != nullptr && finish != Finish::notEvenOnReset)
        {
            markDone (pending);
            pending = nullptr;
        }
        return MMSYSERR_NOERROR;
    }

    bool called (const std::string& name) const
    {
        for (auto& c : calls)
            if (c == name)
                return true;
        return false;
    }

private:
    void markDone (MIDIHDR* header)
    {
        InterlockedExchange (reinterpret_cast<volatile LONG*> (&header->dwFlags),
                             (LONG) ((header->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE));
        finishedAt = Clock::now().time_since_epoch().count();
        SetEvent (doneEvent);
    }

    HANDLE doneEvent = nullptr;
    MIDIHDR* pending = nullptr;
    std::thread finisher;
};

int passed = 0, failed = 0;

void check (bool condition, const std::string& what)
{
    std::printf ("%s  %s\n", condition ? "ok  " : "FAIL", what.c_str());
    ++(condition ? passed : failed);
}

const std::vector<juce::uint8> sysex { 0xF0, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0xF7 };

juce::MidiMessage sysexMessage()
{
    return juce::MidiMessage (sysex.data(), (int) sysex.size(), 0.0);
}

void aSendThatTheDriverFinishesReturnsAsSoonAsItIsDone()
{
    StandInDriver driver;
    auto port = WinmmOutputPort::open (0, driver).output;
    check (port != nullptr, "opens");
    const auto start = Clock::now();
    const bool sent = port->sendMessageNow (sysexMessage()) == SendResult::delivered;
    const auto returnedAt = Clock::now();
    const double afterDone = std::chrono::duration<double, std::milli> (
                                 returnedAt - Clock::time_point (Clock::duration (driver.finishedAt.load())))
                                 .count();

    check (sent, "a finished send reports success");
    check (std::vector<juce::uint8> (driver.bytesTaken.begin(), driver.bytesTaken.end()) == sysex,
           "the driver gets the message's bytes unchanged");
    check (msSince (start) >= 30.0 - 1.0, "it waits for the driver (" + std::to_string (msSince (start)) + " ms)");
    check (afterDone < 50.0, "and returns once the done event fires (" + std::to_string (afterDone) + " ms after it)");
    check (driver.called ("unprepare") && ! driver.called ("reset"), "the header is given back without a reset");
}

void aSendThatNeverFinishesFailsWithinTheBound()
{
    StandInDriver driver;
    driver.finish = StandInDriver::Finish::never;
    auto port = WinmmOutputPort::open (0, driver).output;
    const auto start = Clock::now();
    const auto result = port->sendMessageNow (sysexMessage());
    const double took = msSince (start);
    const double bound = WinmmOutputPort::sendBoundMs ((int) sysex.size());

    check (result == SendResult::timedOut, "a send the driver never finishes reports that it timed out");
    check (took >= bound - 20.0 && took < bound + 1000.0,
           "after the bound of " + std::to_string (bound) + " ms (took " + std::to_string (took) + " ms)");
    check (driver.called ("reset") && driver.calls.back() == "unprepare",
           "the driver is reset before the header is unprepared");
}

void aDriverThatKeepsTheBufferEvenWhenResetStillCannotHoldTheSender()
{
    StandInDriver driver;
    driver.finish = StandInDriver::Finish::notEvenOnReset;
    auto port = WinmmOutputPort::open (0, driver).output;
    const auto start = Clock::now();
    const auto result = port->sendMessageNow (sysexMessage());
    const double took = msSince (start);

    check (result == SendResult::timedOut, "a driver that keeps the buffer after a reset: timed out");
    check (took < WinmmOutputPort::sendBoundMs ((int) sysex.size()) + 1500.0,
           "within the bound and the reset's second (took " + std::to_string (took) + " ms)");
}

void anErrorCodeFailsAtOnce()
{
    for (MMRESULT error :
         { (MMRESULT) MMSYSERR_NODRIVER, (MMRESULT) MMSYSERR_INVALHANDLE, (MMRESULT) MIDIERR_NOTREADY })
    {
        StandInDriver driver;
        driver.longMsgResult = error;
        auto port = WinmmOutputPort::open (0, driver).output;
        const auto start = Clock::now();
        const auto result = port->sendMessageNow (sysexMessage());
        check (result == SendResult::failed && msSince (start) < 500.0,
               "midiOutLongMsg error " + std::to_string (error) + ": failure at once");
        check (driver.calls.back() == "unprepare", "  and the header is given back");
    }

    StandInDriver unprepared;
    unprepared.prepareResult = MMSYSERR_NOMEM;
    auto port = WinmmOutputPort::open (0, unprepared).output;
    check (port->sendMessageNow (sysexMessage()) == SendResult::failed && ! unprepared.called ("longMsg"),
           "a header that cannot be prepared: failure, nothing sent");
}

void shortMessagesArePackedAndTheirErrorsReported()
{
    StandInDriver driver;
    auto port = WinmmOutputPort::open (0, driver).output;
    check (port->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)) == SendResult::delivered,
           "a note-on is sent");
    check (! driver.shortMessages.empty() && driver.shortMessages.back() == 0x00643C90u, "packed low byte first");
    driver.shortMsgResult = MMSYSERR_NODRIVER;
    check (port->sendMessageNow (juce::MidiMessage::noteOff (1, 60)) == SendResult::failed,
           "a short message the driver refuses: failure");
}
} // namespace

int main()
{
    aSendThatTheDriverFinishesReturnsAsSoonAsItIsDone();
    aSendThatNeverFinishesFailsWithinTheBound();
    aDriverThatKeepsTheBufferEvenWhenResetStillCannotHoldTheSender();
    anErrorCodeFailsAtOnce();
    shortMessagesArePackedAndTheirErrorsReported();
    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
