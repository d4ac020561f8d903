// The glyphs the player screen depends on, and the shape rules of both fonts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/screen_font.h"
#include "pc/rom_font.h"

namespace {

using Glyph = std::array<uint8_t, 16>;

Glyph GlyphOf(const std::array<uint8_t, 4096>& font, int code) {
  Glyph glyph{};
  for (int r = 0; r < 16; ++r)
    glyph[static_cast<size_t>(r)] = font[static_cast<size_t>(code * 16 + r)];
  return glyph;
}

Glyph Filled(uint8_t row) {
  Glyph glyph;
  glyph.fill(row);
  return glyph;
}

Glyph Alternating(uint8_t even, uint8_t odd) {
  Glyph glyph{};
  for (size_t r = 0; r < 16; ++r) glyph[r] = (r % 2 == 0) ? even : odd;
  return glyph;
}

bool Blank(const Glyph& glyph) {
  for (uint8_t row : glyph) {
    if (row != 0) return false;
  }
  return true;
}

TEST(ScreenFont, FixedGlyphsAreExact) {
  struct Case {
    int code;
    Glyph rows;
  };
  std::vector<Case> cases = {
      {0x9F, {0x00, 0x00, 0x3C, 0x42, 0x81, 0x99, 0xA1, 0xA1, 0x99, 0x81, 0x42, 0x3C, 0, 0, 0, 0}},
      {0xA8, Filled(0x00)},
      {0xFA, {0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0, 0, 0, 0, 0, 0, 0}},
      {0xFE, {0, 0, 0, 0, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0, 0, 0, 0, 0}},
      {0xB0, Alternating(0x11, 0x44)},
      {0xB1, Alternating(0x55, 0xAA)},
      {0xB2, Alternating(0xDD, 0x77)},
      {0xDB, Filled(0xFF)},
      {0xFF, {0, 0, 0, 0, 0x38, 0x4C, 0x5C, 0x7C, 0x7C, 0x7C, 0x38, 0, 0, 0, 0, 0}},
  };
  const uint8_t bars[] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
  for (int n = 0; n < 8; ++n) cases.push_back({0xA0 + n, Filled(bars[n])});
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphOf(kScreenFont, c.code), c.rows) << "glyph " << std::hex << c.code;
  }
}

TEST(ScreenFont, OnlyNulSpaceAndA8AreBlank) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = Blank(GlyphOf(kScreenFont, code));
    EXPECT_EQ(blank, code == 0x00 || code == 0x20 || code == 0xA8) << "glyph " << std::hex << code;
  }
}

TEST(RomFont, SameDesignWithStandardShapesAtTheScreenCodes) {
  for (int code = 0; code < 256; ++code) {
    const bool special =
        code == 0x9F || (code >= 0xA0 && code <= 0xA8) || code == 0xFA || code == 0xFF;
    if (special) {
      EXPECT_NE(GlyphOf(kRomFont, code), GlyphOf(kScreenFont, code)) << std::hex << code;
    } else {
      EXPECT_EQ(GlyphOf(kRomFont, code), GlyphOf(kScreenFont, code)) << std::hex << code;
    }
  }
  EXPECT_TRUE(Blank(GlyphOf(kRomFont, 0xFF)));   // the no-break space
  EXPECT_FALSE(Blank(GlyphOf(kRomFont, 0xA8)));  // the inverted question mark
}

// A box-drawing line leaves the cell only where a neighbour's line enters: a single line at
// column 3 or row 8, a double line at columns 2 and 4 or rows 7 and 9.
TEST(ScreenFont, BoxLinesMeetTheirNeighbours) {
  auto edgeColumns = [](const Glyph& glyph, int row) { return glyph[static_cast<size_t>(row)]; };
  auto edgeRows = [](const Glyph& glyph, int column) {
    uint16_t rows = 0;
    for (int r = 0; r < 16; ++r) {
      if (glyph[static_cast<size_t>(r)] & (0x80 >> column)) rows |= static_cast<uint16_t>(1 << r);
    }
    return rows;
  };
  const uint8_t single = 0x10, twin = 0x28;                           // columns 3; 2 and 4
  const uint16_t singleRow = 1 << 8, twinRows = (1 << 7) | (1 << 9);  // row 8; 7 and 9
  for (int code = 0xB3; code <= 0xDA; ++code) {
    const Glyph glyph = GlyphOf(kScreenFont, code);
    for (int row : {0, 15}) {
      const uint8_t columns = edgeColumns(glyph, row);
      EXPECT_TRUE(columns == 0 || columns == single || columns == twin)
          << std::hex << code << " row " << row;
    }
    for (int column : {0, 7}) {
      const uint16_t rows = edgeRows(glyph, column);
      EXPECT_TRUE(rows == 0 || rows == singleRow || rows == twinRows)
          << std::hex << code << " column " << column;
    }
  }
}

// Every character reads as itself ("(" is no "[", "8" no Theta). The only codes that may share a
// shape are the blanks and, in the program's font, the bars whose fixed rows equal a block
// character: the 4-pixel bar is the left half block, the 8-pixel bar the full block.
TEST(Fonts, NoTwoCharactersShareAGlyph) {
  struct Case {
    const char* font;
    const std::array<uint8_t, 4096>& glyphs;
    std::set<std::set<int>> allowedGroups;
  };
  const Case cases[] = {
      {"screen", kScreenFont, {{0x00, 0x20, 0xA8}, {0xA3, 0xDD}, {0xA7, 0xDB}}},
      {"rom", kRomFont, {{0x00, 0x20, 0xFF}}},
  };
  for (const Case& c : cases) {
    std::map<Glyph, std::set<int>> codesByGlyph;
    for (int code = 0; code < 256; ++code) codesByGlyph[GlyphOf(c.glyphs, code)].insert(code);
    for (const auto& [glyph, codes] : codesByGlyph) {
      if (codes.size() < 2) continue;
      std::string list;
      for (int code : codes) list += " " + std::to_string(code);
      EXPECT_TRUE(c.allowedGroups.count(codes))
          << c.font << " font: codes" << list << " look alike";
    }
  }
}

}  // namespace
