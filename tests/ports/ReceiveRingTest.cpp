// The receive side: bytes that arrive on the open input, read back oldest first.

#include "ports/FakeMidiDevices.h"
#include "ports/MidiInterfaceClass.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** A SysEx message of n bytes whose data bytes count up from first. */
juce::MidiMessage sysexOf (int n, int first = 0)
{
    // Needs n of at least 2, for the start and end bytes. The mask keeps the counting bytes below
    // 128, so after 127 comes 0.
    std::vector<unsigned char> bytes (n);
    bytes.front() = 0xF0;
    for (int i = 1; i < n - 1; ++i)
        bytes[i] = (unsigned char) ((first + i) & 0x7F);
    bytes.back() = 0xF7;
    return juce::MidiMessage (bytes.data(), n);
}

std::vector<unsigned char> rawOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

class ReceiveRing : public ::testing::Test
{
protected:
    // Opens both directions, since these tests deliver bytes to the input "In". The ids are 1
    // because each list has one device.
    void SetUp() override
    {
        pumpMessages();
        midi.selectOutput (1);
        midi.selectInput (1);
        pumpMessages();
        ASSERT_TRUE (midi.isConnected());
    }

    std::vector<unsigned char> read (juce::uint32 maxBytes)
    {
        std::vector<unsigned char> out (maxBytes);
        // Shrinks the buffer to the count that readData returned, so an empty vector means nothing
        // was waiting.
        out.resize ((std::size_t) midi.readData (out.data(), maxBytes));
        return out;
    }

    // Must stay ahead of midi, which is constructed with it and has to be destroyed first.
    FakeMidiDevices devices { { "Out" }, { "In" } };
    MidiInterfaceClass midi { true, true, devices };
};
} // namespace

TEST_F (ReceiveRing, BothDirectionsMakeTheComponentTaller)
{
    EXPECT_EQ (midi.getPreferredHeight(), 100);
    midi.setBounds (0, 0, 300, 100);
    // The input half starts at 50, below the output half, and its label takes 20, which puts the
    // selector at 70.
    EXPECT_EQ (midi.getInputSelector()->getBounds(), juce::Rectangle<int> (0, 70, 300, 30));
    EXPECT_EQ (devices.openNow(), (std::set<std::string> { "id-Out", "id-In" }));
}

TEST_F (ReceiveRing, ReadsWhatArrivedOldestFirstAcrossCalls)
{
    const auto m = sysexOf (20);
    ASSERT_TRUE (devices.deliver ("In", m));

    // Takes 8 of the 20 bytes; the next call must go on at the ninth and return the remaining 12.
    auto first = read (8);
    auto rest = read (512);
    first.insert (first.end(), rest.begin(), rest.end());
    EXPECT_EQ (first, rawOf (m));
    EXPECT_TRUE (read (512).empty());
}

TEST_F (ReceiveRing, Of300UnreadBytesOnlyTheLast44Remain)
{
    const auto m = sysexOf (300);
    devices.deliver ("In", m);
    const auto raw = rawOf (m);
    // The ring's positions wrap at 256, so 300 unread bytes look like 300 - 256 = 44, and those
    // are the newest ones.
    EXPECT_EQ (read (512), std::vector<unsigned char> (raw.end() - 44, raw.end()));
}

TEST_F (ReceiveRing, Exactly256UnreadBytesReadAsEmpty)
{
    // A full 256 bytes bring the write position round to the read position, which is the same
    // state as an empty ring.
    devices.deliver ("In", sysexOf (256));
    EXPECT_TRUE (read (512).empty());
}

TEST_F (ReceiveRing, ZeroMaxBytesMovesNothing)
{
    const auto m = sysexOf (10);
    devices.deliver ("In", m);
    unsigned char unused = 0;
    EXPECT_EQ (midi.readData (&unused, 0), 0);
    EXPECT_EQ (read (512), rawOf (m)) << "the bytes are all still there";
}

TEST (ReceiveRingWithoutInput, ReadsNothing)
{
    FakeMidiDevices devices { { "Out" }, { "In" } };
    MidiInterfaceClass midi (false, true, devices);
    unsigned char buffer[16];
    // Without an input a read returns 0 at once, and there is no input selector to ask for.
    EXPECT_EQ (midi.readData (buffer, sizeof (buffer)), 0);
    EXPECT_EQ (midi.getPreferredHeight(), 50);
    EXPECT_EQ (midi.getInputSelector(), nullptr);
}

TEST_F (ReceiveRing, OneWriterThreadAndOneReaderShareTheRing)
{
    // The writer stays less than a ring ahead, so every byte must come through in order.
    constexpr int messages = 2000;
    std::atomic<int> readCount { 0 };
    std::thread writer (
        [&]
        {
            for (int k = 0; k < messages; ++k)
            {
                // The writer goes on only with at most 200 bytes unread and then adds 3, so at
                // most 203 of the 256 places are in use. readCount rises after the bytes are
                // copied out, so it can only make the writer wait longer.
                while (k * 3 - readCount.load() > 200)
                    std::this_thread::yield();
                const unsigned char note[3] = { 0x90, (unsigned char) (k & 0x7F), 0x40 };
                devices.deliver ("In", juce::MidiMessage (note, 3));
            }
        });

    std::vector<unsigned char> received;
    while ((int) received.size() < messages * 3)
    {
        const auto chunk = read (64);
        received.insert (received.end(), chunk.begin(), chunk.end());
        readCount = (int) received.size();
        if (chunk.empty())
            std::this_thread::yield();
    }
    // Joined before the assertions: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the program.
    writer.join();

    // Each message has three bytes, and its middle one carries the message number modulo 128. A
    // lost or repeated byte would shift the bytes compared after it.
    for (int k = 0; k < messages; ++k)
        ASSERT_EQ (received[(std::size_t) k * 3 + 1], k & 0x7F) << "message " << k;
}
