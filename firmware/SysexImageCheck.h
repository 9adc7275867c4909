#pragma once

#include <cstddef>
#include <string>

/** The framing rules every embedded firmware image must follow: back-to-back
    complete SysEx messages, each F0, data bytes only, F7, and nothing else.
    Used by the build to refuse a broken image file before it is embedded. */
struct SysexImageCheckResult
{
    bool ok = false;
    std::size_t messageCount = 0;  // complete messages found before any fault
    std::size_t faultOffset = 0;   // byte offset of the first fault, when not ok
    std::string fault;             // the rule that was broken, when not ok
};

SysexImageCheckResult checkSysexImage (const unsigned char* bytes, std::size_t size);
