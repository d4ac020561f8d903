// Direct text writes, the retrace wait, the border colour and the font load.
#include "display/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "display/screen_font.h"
#include "pc/rom_font.h"
#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

bool SameRgb(const pc::Rgb& a, const pc::Rgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

class TextScreenTest : public DisplayFixture {
 protected:
  // The mode set gives a cleared screen with the built-in font, and the tests here start from
  // that.
  void SetUp() override { machine_.SetVideoMode(pc::kColourTextMode); }
};

TEST_F(TextScreenTest, WriteAtGoesOnAtTheNextRowWithoutClipping) {
  struct Case {
    const char* text;
    uint8_t column, row;
  };
  // "AB" ends exactly at the edge of row 0. "ABC" from column 79 puts B and C in columns 0 and 1
  // of row 1, because the cells simply follow one another in memory.
  const Case cases[] = {
      {"AB", 78, 0},
      {"ABC", 79, 0},
      {"0123456789012345678901234567890123456789012345678901234567890123456789012345678X", 0, 24},
  };
  for (const Case& c : cases) {
    // Clears what the case before wrote.
    machine_.SetVideoMode(pc::kColourTextMode);
    const std::string text = c.text;
    screen_.WriteAt(text, c.column, c.row, 0x1F);
    const int first = c.row * 80 + c.column;
    for (size_t i = 0; i < text.size(); ++i) {
      // A cell number runs through the rows: 80 is column 0 of row 1, and 1999 is the last cell of
      // the screen.
      const int cell = first + static_cast<int>(i);
      EXPECT_EQ(Char(cell % 80, cell / 80), static_cast<uint8_t>(text[i])) << text << " " << i;
      EXPECT_EQ(Attr(cell % 80, cell / 80), 0x1F);
    }
  }
  // The 80 characters on row 24 fill it exactly: nothing scrolled.
  EXPECT_EQ(Text(0, 24, 80).back(), 'X');
  EXPECT_EQ(Text(0, 23, 80), std::string(80, ' '));
}

TEST_F(TextScreenTest, EmptyWriteChangesNothing) {
  screen_.WriteAt("x", 5, 5, 0x4E);
  // Another attribute is used on purpose, so a write that touched the cell's colour alone would be
  // noticed.
  screen_.WriteAt("", 5, 5, 0x1F);
  EXPECT_EQ(Char(5, 5), 'x');
  EXPECT_EQ(Attr(5, 5), 0x4E);
}

TEST_F(TextScreenTest, RetraceWaitsAreOneFrameApart) {
  // The count is compared with its value at the start, as the setup may have run frames.
  const uint64_t frame = machine_.FrameCount();
  screen_.WaitRetrace();
  EXPECT_EQ(machine_.FrameCount(), frame + 1);
  screen_.WaitRetrace();
  EXPECT_EQ(machine_.FrameCount(), frame + 2);
}

TEST_F(TextScreenTest, BorderColourGoesThroughTheOverscanRegister) {
  screen_.SetBorderColor(15);
  EXPECT_EQ(machine_.Overscan(), 15);
  // The register holds a colour number, so the visible border must match what the same number
  // gives as a text colour.
  EXPECT_TRUE(SameRgb(machine_.BorderRgb(), machine_.TextColourRgb(15)));
  screen_.SetBorderColor(0);
  EXPECT_EQ(machine_.Overscan(), 0);
  EXPECT_TRUE(SameRgb(machine_.BorderRgb(), machine_.TextColourRgb(0)));
}

TEST_F(TextScreenTest, LoadedFontLastsUntilTheNextModeSet) {
  screen_.LoadFont(kScreenFont.data());
  EXPECT_EQ(machine_.FontRam(), kScreenFont);
  // Setting a mode reloads the built-in font, even when the mode stays the same, so a caller has
  // to load its own font after the mode set.
  machine_.SetVideoMode(pc::kColourTextMode);
  EXPECT_TRUE(machine_.FontIsBuiltIn());
  EXPECT_EQ(machine_.FontRam(), kRomFont);
}

}  // namespace
}  // namespace display_test
