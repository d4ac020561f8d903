#pragma once
// The program's own 8x16 font, loaded over the built-in one on the player screen.
#include <array>
#include <cstdint>

extern const std::array<std::uint8_t, 4096> kScreenFont;
