// Any image through the transfer thread, with a recording device in place of
// a MIDI port and without the pauses: it never reads outside the image, and
// the device receives either nothing (an image that breaks the framing) or
// the whole image, message by message, each one F0 ... F7 and unchanged.

#include "FramingOracle.h"
#include "transfer/BasicSysexProtocolClass.h"
#include "transfer/FirmwareImageClass.h"
#include "transfer/RecordingInterface.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// JUCE's own function behind its dispatch loop, called directly: the public
// runDispatchLoopUntil sleeps a millisecond whenever the queue is empty, and
// this fuzzer empties the queue after every input (about 13 times fewer
// inputs a second with it).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // This thread becomes the message thread, which the transfer locks.
    static juce::ScopedJuceInitialiser_GUI juce;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> bytes (new unsigned char[size]);
    std::copy (data, data + size, bytes.get());

    FirmwareImageClass image;
    image.data = bytes.get();
    image.size = (juce::uint32) size;
    image.fixedPacing = 1;

    RecordingInterface device;
    std::size_t waits = 0;
    juce::String status;
    {
        BasicSysexProtocolClass transfer (
            &device, &image, [] {}, [&waits] (BasicSysexProtocolClass::Clock::time_point) { ++waits; });
        transfer.run(); // on this thread: the loop the worker runs, without a second thread
        status = transfer.getStatusText();
    }
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    const auto expected = readFraming (bytes.get(), size);
    const auto sent = device.sent();
    if (! expected.ok)
    {
        FUZZ_REQUIRE (sent.empty());
        FUZZ_REQUIRE (status == "Firmware image is damaged");
        return 0;
    }

    FUZZ_REQUIRE (sent.size() == expected.messages.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        const auto& message = sent[i].bytes;
        const auto& [start, length] = expected.messages[i];
        FUZZ_REQUIRE (message.size() >= 2 && message.front() == 0xF0 && message.back() == 0xF7);
        FUZZ_REQUIRE (message.size() == length);
        FUZZ_REQUIRE (std::equal (message.begin(), message.end(), bytes.get() + start));
    }
    FUZZ_REQUIRE (waits == sent.size()); // one before each message; the run ends with its last
    FUZZ_REQUIRE (status == "Update completed");
    return 0;
}
