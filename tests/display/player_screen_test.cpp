// The fixed parts of the player screen: boxes, labels, idle fields, logo and banner lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/screen_font.h"
#include "tests/common/read_file.h"
#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

constexpr uint8_t kBlankOnBlue = 0x10;

// Corners are 0-based and belong to the box. The light colour goes to the top and left edges and
// the dark one to the bottom and right; 9 with 0 makes a raised box, and 0 with 9 a sunken one.
struct BoxCase {
  int left, top, right, bottom;
  uint8_t light, dark;
};
// Every box of the full layout; the first two are also the whole frame-only layout.
const std::vector<BoxCase> kBoxes = {
    {0, 0, 79, 6, 9, 0},    {0, 21, 79, 24, 9, 0},  {2, 7, 40, 10, 9, 0}, {2, 11, 40, 20, 9, 0},
    {2, 1, 6, 5, 0, 9},     {73, 1, 77, 5, 0, 9},   {54, 7, 65, 9, 9, 0}, {43, 10, 47, 20, 0, 9},
    {48, 10, 66, 20, 0, 9}, {67, 10, 77, 20, 0, 9},
};

uint8_t OnBlue(uint8_t colour) {
  // Puts a colour from 0 to 15 on the blue background, so 9 becomes 0x19. A larger value would
  // spill into the background bits.
  return static_cast<uint8_t>(0x10 | colour);
}

class PlayerScreenTest : public DisplayFixture {
 protected:
  // Checks the edges, corners and colours of one box; interior only when nothing is drawn in it.
  void ExpectBox(const BoxCase& b, bool blankInside) {
    SCOPED_TRACE("box at " + std::to_string(b.left) + "," + std::to_string(b.top));
    const uint8_t light = OnBlue(b.light), dark = OnBlue(b.dark);
    EXPECT_EQ(Char(b.left, b.top), 0xDA);
    EXPECT_EQ(Char(b.right, b.top), 0xBF);
    EXPECT_EQ(Char(b.left, b.bottom), 0xC0);
    EXPECT_EQ(Char(b.right, b.bottom), 0xD9);
    // Corners follow their side and not their row: both left corners are light and both right ones
    // dark. That is why the loop over the horizontal edges below leaves the corners out.
    EXPECT_EQ(Attr(b.left, b.top), light);
    EXPECT_EQ(Attr(b.left, b.bottom), light);
    EXPECT_EQ(Attr(b.right, b.top), dark);
    EXPECT_EQ(Attr(b.right, b.bottom), dark);
    for (int c = b.left + 1; c < b.right; ++c) {
      EXPECT_EQ(Char(c, b.top), 0xC4);
      EXPECT_EQ(Attr(c, b.top), light);
      EXPECT_EQ(Char(c, b.bottom), 0xC4);
      EXPECT_EQ(Attr(c, b.bottom), dark);
    }
    for (int r = b.top + 1; r < b.bottom; ++r) {
      EXPECT_EQ(Char(b.left, r), 0xB3);
      EXPECT_EQ(Attr(b.left, r), light);
      EXPECT_EQ(Char(b.right, r), 0xB3);
      EXPECT_EQ(Attr(b.right, r), dark);
      // Boxes with labels or fields in them have just their border checked.
      if (!blankInside) continue;
      for (int c = b.left + 1; c < b.right; ++c) {
        EXPECT_EQ(Char(c, r), ' ');
        // The colour of a space cannot be seen, so the background bits alone count.
        EXPECT_EQ(Attr(c, r) & 0xF0, 0x10);
      }
    }
  }

  // The snapshot against its golden file; QT_UPDATE_GOLDEN=1 writes the file instead.
  void ExpectGolden(const std::string& name) {
    const std::string path = std::string(QT_SOURCE_DIR) + "/tests/data/display/" + name;
    const std::string shown = host::TextSnapshot(machine_);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // ReadFile opens it. With the variable set the comparison then reads back what was just
    // written and does not test the drawing.
    if (std::getenv("QT_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << shown;
    EXPECT_EQ(shown, qt_test::ReadFile(path)) << "golden " << path;
  }
};

TEST_F(PlayerScreenTest, FullLayoutMatchesGolden) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
  ExpectGolden("player_screen_full.txt");
}

TEST_F(PlayerScreenTest, FrameOnlyMatchesGolden) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFrameOnly);
  ExpectGolden("player_screen_frame.txt");
}

TEST_F(PlayerScreenTest, LeavesColourTextModeWithTheProgramFont) {
  // Starting from another mode shows that the drawing itself sets mode 3 and loads the font; the
  // font has to come second, because a mode set puts the built-in one back.
  machine_.SetVideoMode(pc::kMonoTextMode);
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
  EXPECT_EQ(machine_.VideoMode(), 3);
  EXPECT_FALSE(machine_.FontIsBuiltIn());
  EXPECT_EQ(machine_.FontRam(), kScreenFont);
}

TEST_F(PlayerScreenTest, FullLayoutBoxesHaveLightAndDarkEdges) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
  // Only the two level glyph blocks are empty right after drawing; the rest hold fields.
  for (size_t i = 0; i < kBoxes.size(); ++i) ExpectBox(kBoxes[i], i == 4 || i == 5);
}

// Writing the bottom right cell through the console normally scrolls the screen. A scroll would
// push the top edge off row 0, so that row is checked together with the corner.
TEST_F(PlayerScreenTest, LastCellHoldsItsCornerWithoutAScroll) {
  for (const display::ScreenLayout layout :
       {display::ScreenLayout::kFull, display::ScreenLayout::kFrameOnly}) {
    playerScreen_.DrawPlayerScreen(layout);
    EXPECT_EQ(Char(79, 24), 0xD9);
    EXPECT_EQ(Attr(79, 24), 0x10);  // colour 0 on blue
    EXPECT_EQ(Char(0, 0), 0xDA);    // row 0 still holds the top edge
    EXPECT_EQ(Char(1, 0), 0xC4);
    EXPECT_EQ(Attr(0, 0), 0x19);
  }
}

TEST_F(PlayerScreenTest, IdleFieldsBeforeTheFirstRefresh) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
  for (int i = 1; i <= 9; ++i) {
    SCOPED_TRACE("channel " + std::to_string(i));
    // Channel i has its line on row 10 + i, which puts channels 1 to 9 on rows 11 to 19.
    const int row = 10 + i;
    EXPECT_EQ(Text(50, row, 15), std::string(15, '\xFF'));
    EXPECT_TRUE(AllAttr(50, row, 15, 0x10));
    EXPECT_EQ(Text(69, row, 8), "--- $00 ");
    EXPECT_TRUE(AllAttr(69, row, 8, 0x17));
    EXPECT_EQ(Char(45, row), '0' + i);
    EXPECT_EQ(Attr(45, row), 0x1F);
  }
  // Nine black columns of seven rows, three cells wide, separated by blue.
  for (int r = 13; r <= 19; ++r) {
    for (int c = 3; c <= 39; ++c) {
      // The view columns are 4 to 6, 8 to 10 and so on up to 36 to 38. Columns with c % 4 == 3,
      // from 3 to 39, are the separators: 7 is blue, 8 is black.
      const bool viewCell = c >= 4 && c % 4 != 3;
      EXPECT_EQ(Char(c, r), ' ') << c << "," << r;
      EXPECT_EQ(Attr(c, r), viewCell ? 0x0F : kBlankOnBlue) << c << "," << r;
    }
  }
  // The fields left for others stay blank on blue.
  EXPECT_EQ(Text(15, 8, 25), std::string(25, ' '));
  EXPECT_EQ(Text(14, 12, 3), "   ");
  EXPECT_EQ(Text(36, 12, 3), "   ");
  EXPECT_EQ(Text(12, 22, 26), std::string(26, ' '));
  EXPECT_EQ(Text(12, 23, 26), std::string(26, ' '));
  EXPECT_EQ(Text(3, 2, 3), "   ");
  EXPECT_EQ(Text(74, 4, 3), "   ");
}

TEST_F(PlayerScreenTest, LabelsStandAfterTheirFields) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
  struct Label {
    const char* text;
    int column, row;
  };
  const Label labels[] = {
      {"FILENAME :", 4, 8}, {"FILESIZE :", 4, 9}, {"PATTERN :            POSITION :", 4, 12},
      {"ANALYZER", 56, 8},  {"SONG    :", 2, 22}, {"PATTERN :", 2, 23},
  };
  for (const Label& l : labels) {
    // The length comes from the label itself, so the check covers exactly its cells and says
    // nothing about what follows.
    const int length = static_cast<int>(std::string(l.text).size());
    EXPECT_EQ(Text(l.column, l.row, length), l.text);
    EXPECT_TRUE(AllAttr(l.column, l.row, length, 0x1F)) << l.text;
  }
}

TEST_F(PlayerScreenTest, FrameOnlyLeavesTheMiddleBlankOnBlue) {
  playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFrameOnly);
  ExpectBox(kBoxes[0], false);
  ExpectBox(kBoxes[1], false);
  for (int r = 7; r <= 20; ++r) {
    EXPECT_EQ(Text(0, r, 80), std::string(80, ' ')) << "row " << r;
    // Both attributes have a blue background and look the same under spaces, so either may fill a
    // row. A row that mixes the two fails.
    EXPECT_TRUE(AllAttr(0, r, 80, 0x17) || AllAttr(0, r, 80, kBlankOnBlue)) << "row " << r;
  }
}

TEST_F(PlayerScreenTest, LogoAndBannerLines) {
  // Both layouts are drawn on the same machine one after the other, so the second pass also shows
  // that redrawing over a finished screen gives the same lines.
  for (const display::ScreenLayout layout :
       {display::ScreenLayout::kFull, display::ScreenLayout::kFrameOnly}) {
    playerScreen_.DrawPlayerScreen(layout);
    // Widths of the five logo rows, which start at column 10. A row of 58 ends at column 67,
    // leaving 5 blank cells before the right glyph block at 73.
    const int lengths[] = {58, 58, 58, 59, 59};
    for (int r = 1; r <= 5; ++r) {
      SCOPED_TRACE("logo row " + std::to_string(r));
      const int length = lengths[r - 1];
      EXPECT_TRUE(AllAttr(10, r, length, 0x1F));
      const std::string row = Text(10, r, length);
      // The logo may use nothing but block characters and spaces. The next check is needed because
      // a row of spaces would pass this one.
      EXPECT_EQ(row.find_first_not_of(std::string("\xDC\xDB\xDD\xDE\xDF ")), std::string::npos);
      EXPECT_NE(row.find_first_not_of(' '), std::string::npos);
      // Between the logo and the right glyph block the panel is blank.
      EXPECT_EQ(Text(10 + length, r, 73 - 10 - length), std::string(73 - 10 - length, ' '));
    }
    EXPECT_EQ(Text(42, 22, 34), "Quavertone V1.1 - written by Vexel");
    EXPECT_TRUE(AllAttr(42, 22, 34, 0x1F));
    const std::string notice = Text(40, 23, 38);
    // The wording is not compared. Characters in the first and last of the 38 cells, with a blank
    // in column 39, pin down where the line starts and how far it reaches.
    EXPECT_NE(notice.front(), ' ');
    EXPECT_NE(notice.back(), ' ');
    EXPECT_TRUE(AllAttr(40, 23, 38, 0x1F));
    EXPECT_EQ(Char(39, 23), ' ');
  }
}

}  // namespace
}  // namespace display_test
