#pragma once

#include <cstddef>
#include <string>

/** The framing rules every firmware image follows: back-to-back complete SysEx
    messages, each F0, data bytes only, F7, and nothing else. The build uses
    them to refuse a broken image file; the transfer uses them to find each
    message and to refuse an image that breaks them. */

/** One message read from the front of a run of bytes. */
struct SysexScan
{
    enum class Fault
    {
        none,
        noF0,
        statusByte,
        noF7
    };

    Fault fault = Fault::none;
    std::size_t length = 0;  // F0 through F7 inclusive, when there is no fault
    std::size_t faultAt = 0; // offset of the offending byte (or of the end), when there is one
};

/** Reads the message at start; never reads start[available] or beyond. */
SysexScan scanSysexMessage (const unsigned char* start, std::size_t available);

struct SysexImageCheckResult
{
    bool ok = false;
    std::size_t messageCount = 0; // complete messages before any fault
    std::size_t faultOffset = 0;  // byte offset of the first fault, when not ok
    std::string fault;            // the rule that was broken, when not ok
};

/** Checks a whole image, reporting the first fault in words for the person
    who supplied it. */
SysexImageCheckResult checkSysexImage (const unsigned char* bytes, std::size_t size);
