// Any bytes as an image file: the build's check accepts exactly the files that
// keep the framing rules, reports the first offset that breaks them, and
// reads nothing outside the file.

#include "FramingOracle.h"
#include "firmware/SysexImageCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A heap block of exactly the file's size, so that a read past its end is caught.
    std::unique_ptr<unsigned char[]> file (new unsigned char[size]);
    std::copy (data, data + size, file.get());

    const auto result = checkSysexImage (file.get(), size);
    const auto expected = readFraming (file.get(), size);

    FUZZ_REQUIRE (result.ok == expected.ok);
    if (result.ok)
    {
        FUZZ_REQUIRE (result.messageCount == expected.messages.size());
        FUZZ_REQUIRE (result.fault.empty());
    }
    else
    {
        FUZZ_REQUIRE (result.faultOffset == expected.firstFault);
        FUZZ_REQUIRE (result.messageCount == expected.messages.size());
        FUZZ_REQUIRE (! result.fault.empty());
    }

    // Message by message, as the transfer reads it.
    std::size_t position = 0;
    for (const auto& [start, length] : expected.messages)
    {
        const auto scan = scanSysexMessage (file.get() + position, size - position);
        FUZZ_REQUIRE (scan.fault == SysexScan::Fault::none);
        FUZZ_REQUIRE (start == position && scan.length == length);
        position += length;
    }
    if (position < size)
        FUZZ_REQUIRE (scanSysexMessage (file.get() + position, size - position).fault != SysexScan::Fault::none);
    return 0;
}
