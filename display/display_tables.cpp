#include "display/display_tables.h"

#include "console/colours.h"

namespace display {

namespace {
// Code-page-437 glyphs of the level ramp: small dot, small square, light, medium and dark
// shade, full block.
constexpr uint8_t kDot = 0xFA, kSquare = 0xFE, kLight = 0xB0, kMedium = 0xB1, kDark = 0xB2,
                  kFull = 0xDB;
using namespace console::colours;
constexpr uint8_t kGreenOnBlue = OnBackground(kGreen, kBlue);
constexpr uint8_t kYellowOnBlue = OnBackground(kYellow, kBlue);
constexpr uint8_t kLightRedOnBlue = OnBackground(kLightRed, kBlue);
}  // namespace

void DisplayTables::Fill() {
  // Index = note mod 12: note 1 is C, so B sits at 0; 12 and 13 are never read.
  NoteNames = {"B-", "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-", "B-"};
  LevelGlyphs = {0,       kDot,    kDot,    kSquare, kSquare, kLight, kLight, kLight,
                 kMedium, kMedium, kMedium, kDark,   kDark,   kDark,  kFull,  kFull};
  LevelColors[0] = 0;
  for (int level = 1; level <= 15; ++level) {
    LevelColors[static_cast<size_t>(level)] =
        level <= 9 ? kGreenOnBlue : (level <= 13 ? kYellowOnBlue : kLightRedOnBlue);
  }
}

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string NoteText(const DisplayTables& tables, uint8_t note) {
  const int octave = (note - 1) / 12 + 1;
  return tables.NoteNames[note % 12] + std::to_string(octave);
}

}  // namespace display
