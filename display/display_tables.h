#pragma once
// The tables the monitor draws from: note names, the level glyph ramp and the level colours,
// filled once at start-up and only read afterwards.
#include <array>
#include <cstdint>
#include <string>

namespace display {

struct DisplayTables {
  std::array<std::string, 14> NoteNames;  // index = note mod 12 (12, 13 unused: "B-")
  std::array<uint8_t, 16> LevelGlyphs{};  // index 1..15
  std::array<uint8_t, 16> LevelColors{};  // index 1..15
  void Fill();
};

// Two upper-case hexadecimal digits, high digit first, without "$".
std::string HexByte(uint8_t value);
// "C-1".."B-9" for the note values 1..108; above them the octave takes two digits ("C-10" for
// 109), which the pattern view cuts to three characters.
std::string NoteText(const DisplayTables& tables, uint8_t note);

}  // namespace display
