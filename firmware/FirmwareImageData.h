#pragma once

#include <cstdint>

// The built-in firmware image: back-to-back SysEx messages, generated into the
// build tree from a .syx file when the program is built.
extern const unsigned char firmwareImageData[];
extern const std::uint32_t firmwareImageSize;
