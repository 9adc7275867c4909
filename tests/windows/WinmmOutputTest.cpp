// The Windows MIDI output against a stand-in for the winmm driver calls:
// what a send reports, and how long it may take, when the driver finishes,
// never finishes, or fails, as the classic drivers and Windows MIDI Services
// do; how the output closes and opens; how Windows MIDI Services is told from
// the registry; and, in a process of its own, that a driver that never lets
// go cannot keep the program from ending. Cross-built with the program;
// tests/windows/run runs it under wine. Ends with a "N passed, M failed" line.

#include "app/UpdateInhibitor.h"
#include "ports/MidiInterfaceClass.h"
#include "ports/SystemOutput.h"
#include "ports/windows/WindowsMidiServices.h"
#include "ports/windows/WinmmOutputPort.h"
#include "screen/ContentComp.h"
#include "support/ShownText.h"
#include "transfer/SysexFixtures.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dbt.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time in the middle of a test cannot bend a
// measured duration.
double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Plays the driver: takes buffers, and finishes them after a delay, never,
    or not at all even when reset. */
class StandInDriver final : public WinmmCalls
{
public:
    // longMsg and reset act on this choice. With never and notEvenOnReset the header stays marked
    // MHDR_INQUEUE, so unprepareHeader refuses it. With heldUnmarked the mark is missing,
    // unprepareHeader would succeed, and unpreparedWhileHeld is the one trace of a header given
    // back too early.
    enum class Finish
    {
        after,          // on the driver's thread, finishAfterMs later
        withinTheCall,  // before longMsg returns, as Windows MIDI Services does
        never,          // until a reset
        notEvenOnReset, // and keeps the buffer marked in its queue
        heldUnmarked    // keeps it without MHDR_INQUEUE, until a reset
    };

    Finish finish = Finish::after;
    DWORD finishAfterMs = 30;
    MMRESULT longMsgResult = MMSYSERR_NOERROR;
    // With 3 here, calls 1 and 2 are taken as usual and the third and later ones get
    // longMsgResult. It has no effect while longMsgResult is MMSYSERR_NOERROR.
    int longMsgFailsFrom = 1; // the first call (counted from 1) that gets longMsgResult
    MMRESULT prepareResult = MMSYSERR_NOERROR;
    MMRESULT shortMsgResult = MMSYSERR_NOERROR;
    /** A device of winmm's list: its name, its interface path (empty for
        none), and whether its capabilities cannot be read. */
    struct Device
    {
        std::wstring name, path;
        bool capsFail = false;
    };
    std::vector<Device> devices;        // by winmm id
    std::vector<UINT> openedIds;        // each id opened, in order
    // Runs after the id is recorded and before the result is chosen, so a change to devices made
    // here comes after the port has settled on its id.
    std::function<void()> duringOpen;   // runs inside midiOutOpen, as another thread of Windows might
    std::vector<MMRESULT> openResults;  // one a call, then success
    std::vector<MMRESULT> closeResults; // one a call, then success
    bool closeFailsForEver = false;     // MIDIERR_STILLPLAYING, every time

    std::vector<std::string> calls;
    std::vector<char> bytesTaken;
    std::vector<DWORD> shortMessages;
    // Atomic because the finisher thread writes it while the test's thread may read it.
    std::atomic<long long> finishedAt { 0 }; // Clock ticks when the done event was set
    bool unpreparedWhileHeld = false;        // a header given back that the driver still held
    // The output owns this event and this class just signals it. The value stays here after the
    // port has gone, so a test can ask whether the handle was closed.
    HANDLE doneEvent = nullptr;              // the event the output opened with

    // The finisher's lambda uses this object, and destroying a std::thread that is still joinable
    // ends the process, so the thread is waited for here.
    ~StandInDriver() override
    {
        if (finisher.joinable())
            finisher.join();
    }

    // Accepts an id without comparing it with devices, so tests that open id 0 need no device
    // list.
    MMRESULT open (HMIDIOUT* handle, UINT deviceId, HANDLE event) override
    {
        calls.push_back ("open");
        openedIds.push_back (deviceId);
        if (duringOpen)
            duringOpen();
        // The index moves on inside the condition, so opens - 1 is the entry just read. An entry
        // of MMSYSERR_NOERROR falls through to a normal open, and so does a call made once the
        // list is used up.
        if (opens < openResults.size() && openResults[opens++] != MMSYSERR_NOERROR)
            return openResults[opens - 1];
        // Kept on success alone. The handle value below is a mere non-null mark, which the other
        // methods ignore.
        doneEvent = event;
        *handle = reinterpret_cast<HMIDIOUT> (1);
        // The event is therefore already signalled before the first send. A wait that took the
        // event alone as proof, without clearing it or looking at MHDR_DONE, would end before the
        // buffer was finished.
        SetEvent (doneEvent); // winmm's "opened" notification comes through the same event
        return MMSYSERR_NOERROR;
    }
    // closeFailsForEver takes precedence over closeResults, and entries of the list are used up
    // one a call.
    MMRESULT close (HMIDIOUT) override
    {
        calls.push_back ("close");
        if (closeFailsForEver)
            return MIDIERR_STILLPLAYING;
        if (closes < closeResults.size())
            return closeResults[closes++];
        return MMSYSERR_NOERROR;
    }
    MMRESULT prepareHeader (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("prepare");
        // The call is logged even when it fails, but the header gets its mark on success alone.
        if (prepareResult == MMSYSERR_NOERROR)
            header->dwFlags |= MHDR_PREPARED;
        return prepareResult;
    }
    MMRESULT unprepareHeader (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("unprepare");
        // Noted before the queue check, so an attempt to give back a held header counts even when
        // the next test refuses it.
        if (header == pending)
            unpreparedWhileHeld = true;
        if ((header->dwFlags & MHDR_INQUEUE) != 0)
            return MIDIERR_STILLPLAYING;
        // Clears the prepared mark and leaves the others, MHDR_DONE among them, as they were.
        header->dwFlags &= ~(DWORD) MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT longMsg (HMIDIOUT, MIDIHDR* header) override
    {
        calls.push_back ("longMsg");
        // The counter is raised on the left of the &&, so calls that succeed count too. A refused
        // call leaves the header's flags and bytesTaken untouched, and the event is not set.
        if (++longMsgs >= longMsgFailsFrom && longMsgResult != MMSYSERR_NOERROR)
            return longMsgResult;
        // The bytes are copied now because the buffer belongs to the sender, which may release it
        // once the send is over.
        bytesTaken.assign (header->lpData, header->lpData + header->dwBufferLength);
        // A header sent a second time would otherwise still look finished from the first.
        header->dwFlags &= ~(DWORD) MHDR_DONE;
        if (finish != Finish::heldUnmarked)
            header->dwFlags |= MHDR_INQUEUE;
        // The queue mark set just above is taken off again before this call returns, so the sender
        // finds the header done as soon as it looks.
        if (finish == Finish::withinTheCall)
            markDone (header);
        else if (finish == Finish::after)
        {
            // Assigning to a std::thread that is still joinable ends the process, so an earlier
            // finisher is joined first. If it is still sleeping, this call waits for it.
            if (finisher.joinable())
                finisher.join();
            // The thread keeps a bare pointer to the header, so the sender must keep the header
            // alive until it is marked done.
            finisher = std::thread (
                [this, header]
                {
                    Sleep (finishAfterMs);
                    markDone (header);
                });
        }
        else
            pending = header;
        return MMSYSERR_NOERROR;
    }
    MMRESULT shortMsg (HMIDIOUT, DWORD message) override
    {
        calls.push_back ("shortMsg");
        // Recorded before the result is returned, so a refused message is in the list as well.
        shortMessages.push_back (message);
        return shortMsgResult;
    }
    // Finishes a held header through markDone, which also sets the event, as a driver does for
    // buffers it returns on a reset. In the after mode pending stays null, so a reset neither
    // hurries nor stops the sleeping finisher.
    MMRESULT reset (HMIDIOUT) override
    {
        calls.push_back ("reset");
        if (pending != nullptr && finish != Finish::notEvenOnReset)
        {
            markDone (pending);
            // From here on the header counts as returned, and unprepareHeader no longer takes it
            // as given back too early.
            pending = nullptr;
        }
        return MMSYSERR_NOERROR;
    }

    UINT numDevs() override { return (UINT) devices.size(); }
    MMRESULT devCaps (UINT deviceId, MIDIOUTCAPSW* caps) override
    {
        // Valid ids run from 0 to size - 1. Erasing a device therefore makes the last id bad and
        // moves the ids behind the erased one down by one.
        if (deviceId >= devices.size())
            return MMSYSERR_BADDEVICEID;
        if (devices[deviceId].capsFail)
            return MMSYSERR_NODRIVER;
        *caps = {};
        // The structure was zeroed just above and at most MAXPNAMELEN - 1 characters are copied,
        // so a longer name is cut and still ends in a null.
        wcsncpy (caps->szPname, devices[deviceId].name.c_str(), MAXPNAMELEN - 1);
        return MMSYSERR_NOERROR;
    }
    // An id beyond the list gives the same empty string as a device without a path, so a caller
    // cannot tell the two apart from this alone.
    juce::String interfaceOf (UINT deviceId) override
    {
        return deviceId < devices.size() ? juce::String (devices[deviceId].path.c_str()) : juce::String();
    }

    bool called (const std::string& name) const { return count (name) > 0; }

    int count (const std::string& name) const
    {
        int n = 0;
        for (auto& c : calls)
            n += c == name ? 1 : 0;
        return n;
    }

    // Joined with single spaces, as in "open close reset close", so one comparison checks both the
    // order and that no other call was made.
    std::string callsInOrder() const
    {
        std::string all;
        for (auto& c : calls)
            all += (all.empty() ? "" : " ") + c;
        return all;
    }

private:
    // Runs on the finisher thread in the after mode, and on the caller's thread from longMsg or
    // reset.
    void markDone (MIDIHDR* header)
    {
        // Queue mark and done mark change in one store, so a thread that polls the flags does not
        // see a header that is neither queued nor done.
        InterlockedExchange (reinterpret_cast<volatile LONG*> (&header->dwFlags),
                             (LONG) ((header->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE));
        finishedAt = Clock::now().time_since_epoch().count();
        // Set last, so a thread woken by it finds both the flags and finishedAt already written.
        SetEvent (doneEvent);
    }

    // The header taken but not finished, in the three modes that hold a buffer; null otherwise.
    // The sender owns it.
    MIDIHDR* pending = nullptr;
    std::thread finisher;
    // Places in openResults and closeResults, not counts of calls: they stop moving once their
    // list is used up.
    std::size_t opens = 0, closes = 0;
    int longMsgs = 0;
};

int passed = 0, failed = 0;

// A failed check is printed and counted but does not stop the test, so the checks after it still
// run. Both branches of the conditional are int variables, so the increment lands on the chosen
// one.
void check (bool condition, const std::string& what)
{
    std::printf ("%s  %s\n", condition ? "ok  " : "FAIL", what.c_str());
    ++(condition ? passed : failed);
}

// A complete system exclusive message of nine bytes, from 0xF0 to 0xF7. It is too long to be
// packed into a short message, so it goes through longMsg.
const std::vector<juce::uint8> sysex { 0xF0, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0xF7 };

juce::MidiMessage sysexMessage()
{
    return juce::MidiMessage (sysex.data(), (int) sysex.size(), 0.0);
}

// The driver is declared before the port, here and in the tests below, so the port is destroyed
// first and its close still reaches a live driver.
void aSendThatTheDriverFinishesReturnsAsSoonAsItIsDone()
{
    StandInDriver driver;
    auto port = WinmmOutputPort::open (0, driver).output;
    check (port != nullptr, "opens");
    const auto start = Clock::now();
    const bool sent = port->sendMessageNow (sysexMessage()) == SendResult::delivered;
    const auto returnedAt = Clock::now();
    // Turns the stored ticks back into a time point of the same clock. The difference is the time
    // from the driver finishing to the send returning, without the 30 ms the driver itself took.
    const double afterDone = std::chrono::duration<double, std::milli> (
                                 returnedAt - Clock::time_point (Clock::duration (driver.finishedAt.load())))
                                 .count();

    check (sent, "a finished send reports success");
    check (std::vector<juce::uint8> (driver.bytesTaken.begin(), driver.bytesTaken.end()) == sysex,
           "the driver gets the message's bytes unchanged");
    // One millisecond of slack, because Sleep and the steady clock need not agree exactly.
    check (msSince (start) >= 30.0 - 1.0, "it waits for the driver (" + std::to_string (msSince (start)) + " ms)");
    // A port that slept on towards its bound instead of waking on the event would exceed these 50
    // ms.
    check (afterDone < 50.0, "and returns once the done event fires (" + std::to_string (afterDone) + " ms after it)");
    check (driver.called ("unprepare") && ! driver.called ("reset"), "the header is given back without a reset");
}

void aDriverThatFinishesAfterAPauseIsWaitedFor()
{
    // A pedal that pauses for 3 s while it writes its memory: its USB-MIDI
    // driver finishes the message only then.
    StandInDriver driver;
    driver.finishAfterMs = 3000;
    auto port = WinmmOutputPort::open (0, driver).output;
    const auto start = Clock::now();
    const auto result = port->sendMessageNow (sysexMessage());
    // The check for no reset matters as much as the time: a reset would cut off a message that the
    // device is still working on. The 10 ms below 3000 are slack for the timers.
    check (result == SendResult::delivered && msSince (start) >= 2990.0 && ! driver.called ("reset"),
           "a driver that finishes after 3 s: delivered, waited for (" + std::to_string ((int) msSince (start))
               + " ms), no reset");
    check (WinmmOutputPort::sendBoundMs ((int) sysex.size()) >= (DWORD) devicePatience.count(),
           "  the bound is the patience the Linux output has (" + std::to_string (devicePatience.count()) + " ms)");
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
    // The lower limit shows that the port does not give up early, and the upper one that clearing
    // up adds less than a second. This driver returns the buffer on the reset itself, so nothing
    // more has to be waited for.
    check (took >= bound - 20.0 && took < bound + 1000.0,
           "after the bound of " + std::to_string (bound) + " ms (took " + std::to_string (took) + " ms)");
    // With unprepare as the last call, a reset that was made at all must have come before it. The
    // port is still open here, so no close follows in the log.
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
    // The bound, the second spent waiting after the reset, and half a second of slack.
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
        // The header was prepared before midiOutLongMsg refused it, so it has to be unprepared on
        // this path too. The log is read while the port is open, otherwise close would be its last
        // entry.
        check (driver.calls.back() == "unprepare", "  and the header is given back");
    }

    StandInDriver unprepared;
    // Without a prepared header winmm may not be given the buffer, so the send has to stop before
    // longMsg.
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
    // Status 0x90 (note-on, channel 1) is in the lowest byte, note 60 = 0x3C above it and velocity
    // 100 = 0x64 above that, which gives 0x00643C90.
    check (! driver.shortMessages.empty() && driver.shortMessages.back() == 0x00643C90u, "packed low byte first");
    // The same port goes on being used, so this also shows that an earlier success does not hide a
    // later refusal.
    driver.shortMsgResult = MMSYSERR_NODRIVER;
    check (port->sendMessageNow (juce::MidiMessage::noteOff (1, 60)) == SendResult::failed,
           "a short message the driver refuses: failure");
}
// A port that judged by MHDR_INQUEUE alone would take this buffer for free, and the driver would
// let it unprepare the header. The test therefore looks at unpreparedWhileHeld and not at a return
// code.
void aBufferTheDriverHoldsWithoutMarkingItIsResetBeforeItIsGivenBack()
{
    StandInDriver driver;
    driver.finish = StandInDriver::Finish::heldUnmarked;
    auto port = WinmmOutputPort::open (0, driver).output;
    const auto result = port->sendMessageNow (sysexMessage());
    check (result == SendResult::timedOut, "a buffer held without MHDR_INQUEUE: timed out");
    check (! driver.unpreparedWhileHeld, "never given back while the driver holds it (" + driver.callsInOrder() + ")");
    check (driver.called ("reset"), "  the driver is reset first");
}

void aDriverThatKeepsABufferGetsNoSecondOne()
{
    StandInDriver driver;
    driver.finish = StandInDriver::Finish::notEvenOnReset;
    auto port = WinmmOutputPort::open (0, driver).output;
    // This first send runs through its whole bound and the wait after the reset, so the clock for
    // the second one starts after it.
    port->sendMessageNow (sysexMessage());
    const auto start = Clock::now();
    const auto second = port->sendMessageNow (sysexMessage());
    // The result is failed and not timedOut, since nothing was handed over to wait for. The single
    // longMsg in the log is the first send's.
    check (second == SendResult::failed && msSince (start) < 100.0 && driver.count ("longMsg") == 1,
           "after a driver kept a buffer, a further send fails at once and reaches nothing");
}

void theNewMidiStacksWaysOfEndingAreClear()
{
    // Windows MIDI Services finishes a long message within the call.
    {
        StandInDriver driver;
        driver.finish = StandInDriver::Finish::withinTheCall;
        auto port = WinmmOutputPort::open (0, driver).output;
        const auto start = Clock::now();
        bool all = true;
        // The && stops further sends after the first that is not delivered.
        for (int i = 0; i < 3; ++i)
            all = all && port->sendMessageNow (sysexMessage()) == SendResult::delivered;
        check (all && msSince (start) < 200.0 && ! driver.called ("reset"),
               "a driver that finishes within the call: delivered at once, no reset");
    }
    // A service timeout, and a device removed, in the middle of a run.
    for (MMRESULT error : { (MMRESULT) MMSYSERR_ERROR, (MMRESULT) MMSYSERR_NODRIVER })
    {
        StandInDriver driver;
        driver.finish = StandInDriver::Finish::withinTheCall;
        driver.longMsgResult = error;
        // Two messages go through and the third is refused, so the error meets a port that has
        // already worked.
        driver.longMsgFailsFrom = 3;
        auto port = WinmmOutputPort::open (0, driver).output;
        const bool firstTwo = port->sendMessageNow (sysexMessage()) == SendResult::delivered
                              && port->sendMessageNow (sysexMessage()) == SendResult::delivered;
        const auto start = Clock::now();
        const auto third = port->sendMessageNow (sysexMessage());
        check (firstTwo && third == SendResult::failed && msSince (start) < 500.0 && driver.calls.back() == "unprepare",
               "error " + std::to_string (error) + " on the third message: a failure at once, header given back");
    }
}

// GetHandleInformation fails for a handle that is closed. Windows may give the same value to a new
// handle later, so the question has to be asked right after the port has gone.
bool handleIsOpen (HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation (handle, &flags) != 0;
}

void aCloseThatFailsIsResetAndTriedAgainOrTheHandleIsKept()
{
    {
        StandInDriver driver;
        driver.closeResults = { (MMRESULT) MIDIERR_STILLPLAYING };
        // Destroys the port within this statement, and its destructor does the closing. The driver
        // outlives it, and its log can be read afterwards.
        WinmmOutputPort::open (0, driver).output.reset();
        // The whole log is compared, so a needless reset or a third close would fail the check
        // too.
        check (driver.callsInOrder() == "open close reset close",
               "a close that fails once: reset, closed again (" + driver.callsInOrder() + ")");
        check (! handleIsOpen (driver.doneEvent), "  and the event is closed");
    }
    {
        StandInDriver driver;
        driver.closeFailsForEver = true;
        const auto start = Clock::now();
        WinmmOutputPort::open (0, driver).output.reset();
        // Both limits are needed: more than two closes show that it keeps trying, and the second
        // shows that it does not try for ever.
        check (msSince (start) < 1000.0 && driver.count ("close") > 2,
               "a close that keeps failing is tried a few times within a second ("
                   + std::to_string (driver.count ("close")) + " tries)");
        check (handleIsOpen (driver.doneEvent), "  then the handle and its event are left open, for the driver");
    }
}

void anOpenThatMeetsAllocatedTriesAgainBriefly()
{
    {
        StandInDriver driver;
        // The list covers the first two calls, so the third succeeds.
        driver.openResults = { (MMRESULT) MMSYSERR_ALLOCATED, (MMRESULT) MMSYSERR_ALLOCATED };
        const auto start = Clock::now();
        const auto opened = WinmmOutputPort::open (0, driver);
        // Three tries have two pauses between them, so 190 ms asks for about 95 ms each.
        check (opened.output != nullptr && driver.count ("open") == 3 && msSince (start) >= 190.0,
               "\"allocated\" twice, then free: opened on the third try");
    }
    {
        StandInDriver driver;
        // The list must hold at least openAttempts entries, otherwise a later try would run past
        // its end and succeed.
        driver.openResults = std::vector<MMRESULT> (10, (MMRESULT) MMSYSERR_ALLOCATED);
        const auto start = Clock::now();
        const auto opened = WinmmOutputPort::open (0, driver);
        check (opened.output == nullptr && opened.failure == OpenFailure::busy
                   && driver.count ("open") == WinmmOutputPort::openAttempts && msSince (start) < 1000.0,
               "held by another program: busy after " + std::to_string (driver.count ("open")) + " tries, "
                   + std::to_string ((int) msSince (start)) + " ms");
    }
}

// One case of the table below: winmm's devices, the chooser's entry, what
// happens to the devices before the open, and which id opens.
struct IdCase
{
    const char* what;
    std::vector<StandInDriver::Device> devices;
    // Counted from 0, so 1 is the second entry listed. It is not a winmm id, because devices whose
    // capabilities fail are left out of the list.
    int listed;                                  // the entry picked, by its place in the program's list
    // May be null, for a case in which nothing changes at that point; the same holds for during.
    std::function<void (StandInDriver&)> before; // between the list and the open
    std::function<void (StandInDriver&)> during; // inside midiOutOpen
    // The id as it stands when the port opens, after before has run.
    int opensId;                                 // -1: refused, as gone
};

// Each case lists the devices, picks an entry, changes the devices if the case says so, and opens
// by the entry picked. The last id that reached the driver is then compared with the one expected.
void theChosenOutputOpensByTheWinmmIdThatNamesIt()
{
    using D = StandInDriver::Device;
    // The ids behind the first move down by one: with Synth at 0 and Vigilon at 1, Vigilon ends up
    // at 0.
    auto removeFirst = [] (StandInDriver& d) { d.devices.erase (d.devices.begin()); };
    // In the first case Synth is id 0, Broken 1 and Vigilon 2, but the list shows just Synth and
    // Vigilon. Place 1 must therefore open id 2; taking the place for the id would open Broken. In
    // the last case the device left over is listed as plain "Vigilon", so the remembered
    // "Vigilon-2" matches nothing.
    const std::vector<IdCase> cases {
        { "an id whose capabilities fail is skipped, and the pedal opens by its own id",
          { D { L"Synth", L"usb-path#synth" }, D { L"Broken", L"", true }, D { L"Vigilon", L"usb-path#vigilon" } },
          1,
          nullptr,
          nullptr,
          2 },
        { "the same without interface paths",
          { D { L"Synth", L"" }, D { L"Broken", L"", true }, D { L"Vigilon", L"" } },
          1,
          nullptr,
          nullptr,
          2 },
        { "a device removed between listing and opening: the pedal opens at its new id",
          { D { L"Synth", L"usb-path#synth" }, D { L"Vigilon", L"usb-path#vigilon" } },
          1,
          removeFirst,
          nullptr,
          0 },
        { "the pedal itself removed before the open: nothing opens",
          { D { L"Synth", L"" }, D { L"Vigilon", L"" } },
          1,
          [] (StandInDriver& d) { d.devices.pop_back(); },
          nullptr,
          -1 },
        { "renumbered while it opens: the open is refused",
          { D { L"Synth", L"usb-path#synth" }, D { L"Vigilon", L"usb-path#vigilon" } },
          1,
          nullptr,
          removeFirst,
          -1 },
        { "two of one name, told apart by path: the second opens by its id",
          { D { L"Vigilon", L"usb-path#vigilon&1" }, D { L"Vigilon", L"usb-path#vigilon&2" } },
          1,
          nullptr,
          nullptr,
          1 },
        { "two of one name without paths: \"Vigilon-2\" is the second",
          { D { L"Vigilon", L"" }, D { L"Vigilon", L"" } },
          1,
          nullptr,
          nullptr,
          1 },
        { "two of one name, the first removed: the second is no longer \"Vigilon-2\", and nothing opens",
          { D { L"Vigilon", L"" }, D { L"Vigilon", L"" } },
          1,
          removeFirst,
          nullptr,
          -1 },
    };
    for (auto& c : cases)
    {
        StandInDriver driver;
        driver.devices = c.devices;
        const auto listed = WinmmOutputPort::listOutputs (driver);
        // at() throws if the list is shorter than the case expects, where [] would read past its
        // end.
        const auto chosen = listed.at ((std::size_t) c.listed).info;
        if (c.before)
            c.before (driver);
        // Holds c and driver by reference; both outlive the open below, which is where it runs.
        if (c.during)
            driver.duringOpen = [&] { c.during (driver); };
        const auto opened = WinmmOutputPort::open (chosen, driver);
        // A refusal must also say gone, so an open that fails for some other reason does not pass.
        // When an id is expected, the last one opened decides.
        const bool asExpected = c.opensId < 0 ? opened.output == nullptr && opened.failure == OpenFailure::gone
                                              : opened.output != nullptr && ! driver.openedIds.empty()
                                                    && driver.openedIds.back() == (UINT) c.opensId;
        // In the case of renumbering during the open, the driver has already said yes, so the port
        // must close that handle again before it refuses. Where nothing was opened both counts are
        // 0.
        const bool closedIfRefused = opened.output != nullptr || driver.count ("open") == driver.count ("close");
        check (asExpected && closedIfRefused, std::string (c.what) + " (\"" + chosen.name.toStdString() + "\", opened "
                                                  + std::to_string (driver.openedIds.size()) + ")");
    }

    StandInDriver named;
    // Id 2 is left out, yet Synth keeps 3. The ids shown must be winmm's and not places in the
    // list.
    named.devices = { D { L"Vigilon", L"" }, D { L"Vigilon", L"" }, D { L"Broken", L"", true }, D { L"Synth", L"" } };
    const auto listed = WinmmOutputPort::listOutputs (named);
    std::string names;
    for (auto& l : listed)
        names += (names.empty() ? "" : ", ") + l.info.name.toStdString() + " @" + std::to_string (l.id);
    check (names == "Vigilon @0, Vigilon-2 @1, Synth @3",
           "listed as JUCE names them, each with its own id (" + names + ")");
}

// The registry as Windows MIDI Services leaves it, in this (throwaway) wine
// prefix; what was there before is put back.
class RegistryValue
{
public:
    // Opens the 64-bit view whatever the program's own width, creates the key if it is missing,
    // and reads the present value so that the destructor can put it back. The name is kept as a
    // pointer, so it must outlive the object, as the literals below do.
    RegistryValue (const wchar_t* path, const wchar_t* name) : name (name)
    {
        RegCreateKeyExW (HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                         nullptr);
        DWORD size = sizeof (old);
        // On the way in, size is the room in old; on the way out, the number of bytes read.
        had = RegQueryValueExW (key, name, nullptr, &oldType, old, &size) == ERROR_SUCCESS;
        oldSize = size;
    }
    // A value that was not there before is deleted again. A key that the constructor had to create
    // stays behind, without this value.
    ~RegistryValue()
    {
        if (had)
            RegSetValueExW (key, name, 0, oldType, old, oldSize);
        else
            RegDeleteValueW (key, name);
        RegCloseKey (key);
    }
    void set (const wchar_t* text)
    {
        // The size is in bytes and includes the closing null: "wdmaud2.drv" has 11 characters, so
        // 12 times 2 bytes, 24, are written.
        RegSetValueExW (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text),
                        (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t)));
    }
    void set (DWORD number)
    {
        RegSetValueExW (key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*> (&number), sizeof (number));
    }
    void remove() { RegDeleteValueW (key, name); }

private:
    HKEY key = nullptr;
    const wchar_t* name;
    bool had = false;
    DWORD oldType = 0, oldSize = 0;
    BYTE old[1024] = {};
};

void windowsMidiServicesIsToldFromTheRegistry()
{
    const wchar_t* drivers32 = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
    const wchar_t* service = L"SOFTWARE\\Microsoft\\Windows MIDI Services";
    RegistryValue midi1 (drivers32, L"midi1"), legacy (drivers32, L"UseLegacyMidi"),
        serviceLegacy (service, L"UseLegacyMidi");
    // All three values are cleared first, so that what the prefix already held cannot decide the
    // result.
    midi1.remove();
    legacy.remove();
    serviceLegacy.remove();
    check (! windowsMidiServicesInUse(), "the classic MIDI stack (wine's own): not Windows MIDI Services");

    midi1.set (L"wdmaud2.drv");
    check (windowsMidiServicesInUse(), "midi1 = wdmaud2.drv: Windows MIDI Services");
    check (systemFailureAdvice().contains ("Windows MIDI Services") && systemFailureAdvice().contains ("\n3. "),
           "  and a failure shows the three steps that help");
    legacy.set (1);
    check (! windowsMidiServicesInUse(), "  not with UseLegacyMidi = 1 in Drivers32");
    // The cast is needed because a bare 0 would fit both overloads, as a number and as a null
    // pointer. Writing 0 instead of removing the value also shows that its mere presence does not
    // select the old stack.
    legacy.set ((DWORD) 0);
    // A string this time, where Drivers32 held a number: both forms have to be understood.
    serviceLegacy.set (L"1");
    check (! windowsMidiServicesInUse(), "  nor with UseLegacyMidi = \"1\" in the service's key");
    serviceLegacy.remove();
    check (windowsMidiServicesInUse(), "  and again without");

    midi1.set (L"wdmaud.drv");
    check (! windowsMidiServicesInUse() && systemFailureAdvice().isEmpty(),
           "midi1 = wdmaud.drv: the classic stack, and no pointer");
}

// A device list of one output, the pedal's, behind the stand-in driver.
class StandInDevices final : public MidiDevices
{
public:
    // Keeps a reference, so the driver must outlive this object and the ports opened through it.
    explicit StandInDevices (StandInDriver& d) : driver (d) {}

    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return { juce::MidiDeviceInfo ("Vigilon", "id-0") }; }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return {}; }
    // No watch is given, so the list stays as it was read.
    std::unique_ptr<MidiDeviceWatch> watchOutputs (std::function<void()>) override { return nullptr; }
    // Ignores the device passed in and opens id 0 directly, so the search by name and path plays
    // no part in the tests that use this class.
    OpenedOutput openOutput (const juce::MidiDeviceInfo&) override { return WinmmOutputPort::open (0, driver); }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback&) override
    {
        return nullptr;
    }
    // The real port's own figure, so code that plans its waiting by it allows for as long as this
    // port can really take.
    int longestSendMs (int numBytes) override { return (int) WinmmOutputPort::longestSendMs (numBytes); }
    juce::String failureAdvice() override { return {}; }

private:
    StandInDriver& driver;
};

// A device list that changes behind the program's back, watched by the
// program's own watch window, as Windows' list is.
class ChangingDevices final : public MidiDevices
{
public:
    // The test replaces this to plug or unplug devices. getOutputs reads it afresh on each call,
    // so the change shows once the list is asked for again.
    std::vector<std::string> names;
    // The names of ports opened and destroyed, in order. They show whether a port was kept through
    // a change or closed and opened again.
    std::vector<std::string> opened, closed;

    juce::Array<juce::MidiDeviceInfo> getOutputs() override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        // The identifier is made from the name, so a device keeps it when its place in the list
        // changes.
        for (auto& n : names)
            list.add ({ juce::String (n), juce::String ("usb-path#" + n) });
        return list;
    }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return {}; }
    std::unique_ptr<MidiDeviceWatch> watchOutputs (std::function<void()> changed) override
    {
        // The program's real watch, so the broadcast message travels the same way as in the
        // running program.
        return watchSystemOutputs (std::move (changed));
    }
    OpenedOutput openOutput (const juce::MidiDeviceInfo& device) override
    {
        opened.push_back (device.name.toStdString());
        return { std::make_unique<Output> (*this, device.name.toStdString()), OpenFailure::none, {} };
    }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback&) override
    {
        return nullptr;
    }
    int longestSendMs (int) override { return 0; }
    juce::String failureAdvice() override { return {}; }

private:
    struct Output final : MidiOutputPort
    {
        Output (ChangingDevices& d, std::string n) : owner (d), name (std::move (n)) {}
        // Being destroyed counts as being closed. It writes to the owner, so the device list must
        // outlive the ports it hands out.
        ~Output() override { owner.closed.push_back (name); }
        SendResult sendMessageNow (const juce::MidiMessage&) override { return SendResult::delivered; }
        ChangingDevices& owner;
        std::string name;
    };
};

// WM_DEVICECHANGE as Windows broadcasts it to every top-level window, from
// another thread while this one runs the message loop; the time from the
// broadcast until the chooser lists what is asked of it, or -1.
double broadcastAndWait (WPARAM event, const std::function<bool()>& listed)
{
    DEV_BROADCAST_HDR header {};
    header.dbch_size = sizeof (header);
    header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::atomic<bool> sent { false };
    const auto start = Clock::now();
    // SendMessageTimeoutW waits for the windows to answer, and those of this process answer on the
    // thread that runs the message loop. Sent from that same thread, the wait would not be a
    // message arriving through the loop.
    std::thread windows (
        [&]
        {
            DWORD_PTR result = 0;
            // DBT_DEVNODES_CHANGED carries no data, so its lParam is 0; the other events point to
            // the header. That header lives on the caller's stack, which holds because the thread
            // is joined before the function returns.
            SendMessageTimeoutW (HWND_BROADCAST, WM_DEVICECHANGE, event,
                                 event == DBT_DEVNODES_CHANGED ? 0 : (LPARAM) &header, SMTO_ABORTIFHUNG, 5000, &result);
            sent = true;
        });
    double took = -1.0;
    while (msSince (start) < 5000.0)
    {
        // Runs the loop in slices of 5 ms, so the measured time is exact to about that much.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // The list is not looked at until the broadcast has returned, so the time covers both the
        // delivery of the message and the update of the list.
        if (took < 0.0 && sent && listed())
            took = msSince (start);
        if (took >= 0.0)
            break;
    }
    windows.join();
    return took;
}

void theChooserFollowsWindowsDeviceChangesAsTheReadmePromises()
{
    // Must come before the components and outlive them, since they need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    ChangingDevices devices;
    devices.names = { "Synth", "Vigilon" };
    auto chooser = std::make_unique<MidiInterfaceClass> (false, true, devices);
    // Gives messages already waiting a chance to run before an output is chosen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The selector's ids count from 1, so 2 is "Vigilon", the second of the two names.
    chooser->selectOutput (2);
    auto& selector = *chooser->getOutputSelector();
    constexpr double promisedMs = 1000.0; // "offered within a second"

    // A device plugged in, listed before the pedal.
    devices.names = { "Keys", "Synth", "Vigilon" };
    const double arrival = broadcastAndWait (DBT_DEVICEARRIVAL, [&] { return chooser->getOutputNames().size() == 3; });
    check (arrival >= 0.0 && arrival <= promisedMs,
           "a device's arrival (DBT_DEVICEARRIVAL): listed after " + std::to_string ((int) arrival) + " ms");
    // The id moves from 2 to 3 with the new device in front. One entry in opened and none in
    // closed show that the port was kept and not opened anew.
    check (selector.getText() == "Vigilon" && selector.getSelectedId() == 3 && devices.opened.size() == 1
               && devices.closed.empty(),
           "  the pedal stays chosen and open, now third (" + selector.getText().toStdString() + ")");

    // Windows' device nodes changed: another device went.
    devices.names = { "Keys", "Vigilon" };
    const double nodes = broadcastAndWait (DBT_DEVNODES_CHANGED, [&] { return chooser->getOutputNames().size() == 2; });
    check (nodes >= 0.0 && nodes <= promisedMs && selector.getText() == "Vigilon" && devices.closed.empty(),
           "a change of the device nodes (DBT_DEVNODES_CHANGED): followed after " + std::to_string ((int) nodes)
               + " ms, the pedal still chosen");

    // The pedal unplugged.
    devices.names = { "Keys" };
    const double removal =
        broadcastAndWait (DBT_DEVICEREMOVECOMPLETE, [&] { return chooser->getOutputNames().size() == 1; });
    // Comparing the whole list shows that the pedal's port was closed exactly once and that no
    // other was.
    check (removal >= 0.0 && removal <= promisedMs && selector.getText() == "(Disconnected)"
               && devices.closed == std::vector<std::string> { "Vigilon" } && ! chooser->isConnected(),
           "the pedal's removal (DBT_DEVICEREMOVECOMPLETE): after " + std::to_string ((int) removal)
               + " ms it is closed and \"(Disconnected)\" shows");
    // The chooser goes while the device list it refers to is still there, and the port destructors
    // write to that list.
    chooser.reset();
}

void theStepsThatHelpFitUnderTheBarOnThisSystemsFonts()
{
    juce::ScopedJuceInitialiser_GUI juce;
    StandInDriver driver;
    StandInDevices devices (driver);
    ContentComp screen ("", devices);
    screen.setSize (642, 366); // the main window's content
    // The text is set directly, so the check does not depend on which MIDI stack the registry
    // names.
    screen.adviceLabel->setText (windowsMidiServicesAdvice, juce::dontSendNotification);
    check (showsAllOf (*screen.adviceLabel), "the steps that help on Windows MIDI Services show in full under the bar");
}

// Suspend and shutdown wait for an update: from the click to the run's end,
// however it ends, the thread keeps the system awake and the window names
// the reason Windows shows at a shutdown or logoff.
void anUpdateKeepsTheSystemAwakeAndNamesWhyAtAShutdown()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::string> calls;
    auto& system = UpdateInhibitor::windowsCalls();
    const auto saved = system;
    void* reasonWindow = nullptr;
    system.setThreadExecutionState = [&] (unsigned long flags)
    {
        calls.push_back (flags == (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) ? "awake"
                         : flags == ES_CONTINUOUS                      ? "as before"
                                                                       : "flags " + std::to_string (flags));
        return 1ul;
    };
    system.shutdownBlockReasonCreate = [&] (void* window, const wchar_t* reason)
    {
        reasonWindow = window;
        calls.push_back ("reason " + juce::String (reason).toStdString());
        return true;
    };
    system.shutdownBlockReasonDestroy = [&] (void* window)
    {
        calls.push_back (window == reasonWindow ? "reason gone" : "another window's reason gone");
        return true;
    };

    StandInDriver driver;
    StandInDevices devices (driver);
    const auto image = sysexImage ({ 9, 64, 64, 64, 9 });
    for (const bool fails : { false, true })
    {
        calls.clear();
        driver.longMsgResult = fails ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
        driver.longMsgFailsFrom = 3;
        auto screen = std::make_unique<ContentComp> ("", devices);
        screen->setSize (642, 366);
        screen->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        screen->firmwareImage->data = image.data();
        screen->firmwareImage->size = (juce::uint32) image.size();
        screen->deviceInterface->selectOutput (1);
        screen->buttonClicked (screen->updateButton.get());
        const auto during = calls;
        for (int i = 0; i < 300 && screen->protocol->isRunUnderWay(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const std::string how = fails ? "a failed update" : "a completed update";
        check (during == std::vector<std::string> { "awake", "reason Updating the pedal's firmware" }
                   && reasonWindow == screen->getWindowHandle(),
               how + ": awake and the reason on the window from the click");
        check (calls.size() == 4 && calls[2] == "reason gone" && calls[3] == "as before",
               how + ": both given back at its end (" + std::to_string (calls.size()) + " calls)");
    }
    system = saved;
}

// A message long enough that the output waits 6.6 s for it (the patience
// and its time on a cable), and 1 s more for the reset, which is longer
// than a thread's usual stop wait.
constexpr int longMessage = 5000;

// In a process of its own: the update screen sends a long message to a
// driver that never gives its buffer back and will not close, and is
// destroyed in the middle of the send, as when Windows ends the program
// (at logoff). Exits with 0 once everything has gone.
int updateOnAStuckDriverThenEnd()
{
    juce::ScopedJuceInitialiser_GUI juce;
    StandInDriver driver;
    // Together these two cover both ways of not letting go: the buffer is kept after a reset, and
    // the handle refuses to close.
    driver.finish = StandInDriver::Finish::notEvenOnReset;
    driver.closeFailsForEver = true;
    StandInDevices devices (driver);
    // One single message of 5000 bytes: 0xF0, then 4998 bytes of filler, then 0xF7. It is declared
    // outside the block below, so the bytes outlive the screen that sends them.
    std::vector<unsigned char> image (longMessage, 0x10);
    image.front() = 0xF0;
    image.back() = 0xF7;
    {
        auto screen = std::make_unique<ContentComp> ("", devices);
        screen->firmwareImage->data = image.data();
        screen->firmwareImage->size = (juce::uint32) image.size();
        screen->deviceInterface->selectOutput (1);
        screen->buttonClicked (screen->updateButton.get());
        // Waits up to 500 times 10 ms, about 5 s, for the send to reach the driver. Destroying the
        // screen earlier would not test a send that is under way.
        for (int i = 0; i < 500 && ! driver.called ("longMsg"); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // A code of its own, so that the parent's output tells an update that never began from
        // other failures.
        if (! driver.called ("longMsg"))
            return 3;
        // This is the step under test: the screen is destroyed during the send, while the driver
        // and the device list still exist.
        screen.reset();
    }
    std::printf ("ended\n");
    return 0;
}

void aStuckDriverCannotKeepTheProgramFromEnding()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW (nullptr, self, MAX_PATH);
    // The quotes keep a path with spaces together, so that the switch arrives as argv[1].
    std::wstring commandLine = L"\"" + std::wstring (self) + L"\" --update-on-a-stuck-driver";
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
    {
        check (false, "the child process starts");
        return;
    }
    // Its send gives up within the longest send; the screen's stop waits
    // that long, and 2 s more, before anything else goes.
    const DWORD bound = 2000 + WinmmOutputPort::longestSendMs (longMessage) + 5000;
    const auto start = Clock::now();
    const bool ended = WaitForSingleObject (process.hProcess, bound) == WAIT_OBJECT_0;
    // Starts as a failure, so a child that has to be killed is not reported with exit code 0.
    DWORD exitCode = 1;
    // A child still running after the bound is killed, so that it does not outlive the test run.
    if (ended)
        GetExitCodeProcess (process.hProcess, &exitCode);
    else
        TerminateProcess (process.hProcess, 99);
    // CreateProcessW hands over a handle to the thread as well as to the process, and both have to
    // be closed.
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    check (ended && exitCode == 0, "a program whose driver never lets go still ends, with its own exit code ("
                                       + std::to_string ((int) msSince (start)) + " ms, exit "
                                       + std::to_string (exitCode) + ")");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--update-on-a-stuck-driver") == 0)
        return updateOnAStuckDriverThenEnd();

    aSendThatTheDriverFinishesReturnsAsSoonAsItIsDone();
    aDriverThatFinishesAfterAPauseIsWaitedFor();
    aSendThatNeverFinishesFailsWithinTheBound();
    aDriverThatKeepsTheBufferEvenWhenResetStillCannotHoldTheSender();
    anErrorCodeFailsAtOnce();
    shortMessagesArePackedAndTheirErrorsReported();
    aBufferTheDriverHoldsWithoutMarkingItIsResetBeforeItIsGivenBack();
    aDriverThatKeepsABufferGetsNoSecondOne();
    theNewMidiStacksWaysOfEndingAreClear();
    aCloseThatFailsIsResetAndTriedAgainOrTheHandleIsKept();
    anOpenThatMeetsAllocatedTriesAgainBriefly();
    theChosenOutputOpensByTheWinmmIdThatNamesIt();
    windowsMidiServicesIsToldFromTheRegistry();
    theChooserFollowsWindowsDeviceChangesAsTheReadmePromises();
    theStepsThatHelpFitUnderTheBarOnThisSystemsFonts();
    anUpdateKeepsTheSystemAwakeAndNamesWhyAtAShutdown();
    aStuckDriverCannotKeepTheProgramFromEnding();
    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
