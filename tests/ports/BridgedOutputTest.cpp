// The road beside a sound server: what the output makes of the kernel's
// account of the pedal's MIDI output as the pedal takes (or does not take)
// the last message of an update, and so what the user reads at the end.
// The account and the clock are a small model of the kernel's buffer and of
// the pedal, so that seconds of pauses pass at once.

#include "ports/linux/AlsaBridgedOutput.h"
#include "transfer/BasicSysexProtocolClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

/** The kernel's buffer for the pedal's output, the bridge that fills it and
    the pedal that empties it, as the account shows them. */
struct PedalModel
{
    // What the pedal does; times count from the start of the last message.
    long bytesPerMs = 48;
    std::vector<std::pair<Ms, Ms>> pauses; // takes nothing from .first for .second
    Ms stallsAt = Ms::max();               // takes nothing from then on
    long leavesAfterBytes = -1;            // leaves the bus once it has taken this many in all
    Ms leaveDelay = 0ms;                   // ... this long after
    Ms unpluggedAt = Ms::max();

    // What the bridge and other programs do.
    int dropOnSend = -1; // this send loses its final 5 bytes in the bridge
    long dropBytes = 5;
    int foreignOnSend = -1;       // another program's 3 bytes go along with this send
    bool foreignBetween = false; // another program's 3 bytes go out once the opening message is out
    Ms missedReadAt = Ms::max(); // one read that a busy system cuts short
    int portGoesOnSend = -1;      // the sequencer's port vanishes right after this send's event

    // The kernel's state.
    const long bufferSize = 4096;
    long pending = 0, sent = 0;
    Ms now = 0ms;
    Ms leftAt = Ms::max();
    int sends = 0;
    bool missed = false;
    std::optional<Ms> lastStarted;

    Ms sinceLast() const { return lastStarted ? now - *lastStarted : Ms::min(); }

    bool gone() const { return now >= leftAt || sinceLast() >= unpluggedAt; }

    bool paused() const
    {
        const auto t = sinceLast();
        if (t >= stallsAt)
            return true;
        return std::any_of (pauses.begin(), pauses.end(),
                            [t] (auto& p) { return t >= p.first && t < p.first + p.second; });
    }

    void advance (Ms by)
    {
        for (const auto end = now + by; now < end; now += 1ms)
        {
            if (gone())
                continue;
            if (! paused())
            {
                const auto taken = std::min (pending, bytesPerMs);
                pending -= taken;
                sent += taken;
                if (leavesAfterBytes >= 0 && sent >= leavesAfterBytes && leftAt == Ms::max())
                    leftAt = now + leaveDelay + 1ms;
            }
        }
    }

    void betweenTheMessages()
    {
        lastStarted = now;
        if (foreignBetween)
            sent += 3;
    }

    SendResult send (const juce::MidiMessage& m)
    {
        if (gone())
            return SendResult::failed;
        long size = m.getRawDataSize();
        if (sends == dropOnSend)
            size -= dropBytes;
        if (sends == foreignOnSend)
            size += 3;
        pending += size;
        if (sends++ == portGoesOnSend)
        {
            // The pedal leaves with the event handed over; the sequencer's
            // look after the send is the first to see it.
            leftAt = now;
            return SendResult::deviceLeft;
        }
        return SendResult::delivered;
    }

    std::optional<RawMidiAccount> read()
    {
        if (gone())
            return std::nullopt;
        if (sinceLast() >= missedReadAt && ! missed)
            return missed = true, std::nullopt;
        return RawMidiAccount { sent, 100, bufferSize, bufferSize - pending };
    }
};

class ModelSequencer final : public MidiOutputPort
{
public:
    explicit ModelSequencer (PedalModel& m) : model (m) {}
    SendResult sendMessageNow (const juce::MidiMessage& message) override { return model.send (message); }

private:
    PedalModel& model;
};

class ModelAccount final : public AlsaBridgedOutput::Account
{
public:
    explicit ModelAccount (PedalModel& m) : model (m) {}
    std::optional<RawMidiAccount> read() override { return model.read(); }
    AlsaBridgedOutput::Clock::time_point now() override { return AlsaBridgedOutput::Clock::time_point (model.now); }
    void sleepFor (Ms duration) override { model.advance (duration); }

private:
    PedalModel& model;
};

std::vector<unsigned char> sysex (int length)
{
    std::vector<unsigned char> m ((std::size_t) length, 0x11);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

/** What the user reads when a send of the image's last message ends so. */
juce::String statusAfterTheLastMessage (SendResult r)
{
    switch (r)
    {
        case SendResult::delivered:
        case SendResult::deviceLeft:
            return "Update completed";
        case SendResult::timedOut:
            return BasicSysexProtocolClass::stuckStatus;
        case SendResult::disturbed:
            return BasicSysexProtocolClass::disturbedStatus;
        case SendResult::failed:
            break;
    }
    return BasicSysexProtocolClass::failedStatus;
}

const juce::String completed = "Update completed";
const juce::String failed = BasicSysexProtocolClass::failedStatus;
const juce::String stuck = BasicSysexProtocolClass::stuckStatus;
const juce::String disturbed = BasicSysexProtocolClass::disturbedStatus;

// Each message goes as two sends, its body and then its final byte: the
// opening message's are sends 0 and 1, the last message's 2 and 3.
constexpr long opening = 9;

struct Row
{
    const char* what;
    int lastLength;
    std::function<void (PedalModel&, long imageBytes)> script;
    SendResult result;
    juce::String reads;
};

class AccountSequences : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P (AccountSequences, EndAsTheUserIsTold)
{
    const auto& row = GetParam();
    PedalModel model;
    row.script (model, opening + row.lastLength);

    auto opened = AlsaBridgedOutput::open (std::make_unique<ModelSequencer> (model),
                                           std::make_unique<ModelAccount> (model), { "\"PipeWire-RT-Event\"" });
    ASSERT_NE (opened.output, nullptr);
    const auto first = sysex ((int) opening), last = sysex (row.lastLength);
    ASSERT_EQ (opened.output->sendMessageNow (juce::MidiMessage (first.data(), (int) first.size(), 0.0)),
               SendResult::delivered);

    model.betweenTheMessages();
    const auto started = model.now;
    const auto result = opened.output->sendMessageNow (juce::MidiMessage (last.data(), (int) last.size(), 0.0));
    EXPECT_EQ (result, row.result);
    EXPECT_EQ (statusAfterTheLastMessage (result), row.reads);
    // However it ends, within the message's bound (a look's step after
    // it at most), which stopping an update waits for.
    EXPECT_LE (model.now - started, messageBound (row.lastLength) + 10ms);
    if (result == SendResult::timedOut)
    {
        EXPECT_GE (model.now - started, devicePatience);
    }
}

INSTANTIATE_TEST_SUITE_P (
    OnTheLastMessage, AccountSequences,
    ::testing::Values (
        Row { "taken whole", 599, [] (PedalModel&, long) {}, SendResult::delivered, completed },
        Row { "the bridge drops the end of the body (a shortfall)", 599,
              [] (PedalModel& m, long) { m.dropOnSend = 2; }, SendResult::disturbed, disturbed },
        Row { "another program's bytes go along with the body (an excess)", 599,
              [] (PedalModel& m, long) { m.foreignOnSend = 2; }, SendResult::disturbed, disturbed },
        Row { "another program's bytes between the opening and the last message", 599,
              [] (PedalModel& m, long) { m.foreignBetween = true; }, SendResult::disturbed, disturbed },
        Row { "the account vanishes while the body is going out (unplugged)", 599,
              [] (PedalModel& m, long) { m.unpluggedAt = 5ms; }, SendResult::failed, failed },
        Row { "the account vanishes once the body is out, before the final byte", 599,
              [] (PedalModel& m, long bytes) { m.leavesAfterBytes = bytes - 1; }, SendResult::failed, failed },
        Row { "the account vanishes the moment the final byte is out (a restart)", 599,
              [] (PedalModel& m, long bytes) { m.leavesAfterBytes = bytes; }, SendResult::deviceLeft, completed },
        Row { "the sequencer's port vanishes right after the final byte's event (a restart)", 599,
              [] (PedalModel& m, long) { m.portGoesOnSend = 3; }, SendResult::deviceLeft, completed },
        Row { "the sequencer's port vanishes right after the body's event (unplugged)", 599,
              [] (PedalModel& m, long) { m.portGoesOnSend = 2; }, SendResult::failed, failed },
        Row { "the closing message, then a restart at once", 9,
              [] (PedalModel& m, long bytes) { m.leavesAfterBytes = bytes; }, SendResult::deviceLeft, completed },
        Row { "a restart 50 ms after the final byte", 9,
              [] (PedalModel& m, long bytes)
              {
                  m.leavesAfterBytes = bytes;
                  m.leaveDelay = 50ms;
              },
              SendResult::delivered, completed },
        Row { "one read that a busy system cuts short", 599, [] (PedalModel& m, long) { m.missedReadAt = 3ms; },
              SendResult::delivered, completed },
        Row { "two pauses of 2 s within the message", 599,
              [] (PedalModel& m, long) { m.pauses = { { 5ms, 2000ms }, { 2010ms, 2000ms } }; },
              SendResult::delivered, completed },
        Row { "three pauses of 2 s within the message: past its bound", 599,
              [] (PedalModel& m, long)
              { m.pauses = { { 2ms, 2000ms }, { 2005ms, 2000ms }, { 4008ms, 2000ms } }; },
              SendResult::timedOut, stuck },
        Row { "the pedal stops taking data within the body", 599, [] (PedalModel& m, long) { m.stallsAt = 4ms; },
              SendResult::timedOut, stuck }),
    [] (const ::testing::TestParamInfo<Row>& info) { return "Row" + std::to_string (info.index); });
