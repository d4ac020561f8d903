#pragma once
// The display adapter's built-in 8x16 font (code page 437), which every video mode set
// brings back.
#include <array>
#include <cstdint>

extern const std::array<std::uint8_t, 4096> kRomFont;
