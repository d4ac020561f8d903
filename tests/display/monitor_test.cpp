// One refresh of the live fields of the player screen from a crafted status snapshot.
#include "display/monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

// Attributes hold the background in the high four bits and the colour in the low four: 0x1A is
// light green on blue, 0x10 black on blue.
constexpr uint8_t kLit = 0x1A, kUnlit = 0x10, kWhiteOnBlack = 0x0F;
const std::string kLamps(26, '\xFF');

// Drives the monitor through its status callback, which hands out status_ by reference and counts
// the calls in polls_. Tests craft a status, pass it to Show and read the result from text memory.
class MonitorTest : public DisplayFixture {
 protected:
  // The tables and the fixed screen are prepared first, because a refresh writes just the live
  // fields and relies on the rest being there. Length 1 is a valid start for the song bar; tests
  // of that bar set their own.
  void SetUp() override {
    tables_.Fill();
    playerScreen_.DrawPlayerScreen(display::ScreenLayout::kFull);
    monitor_.SetSongLength(1);
  }
  // One refresh showing the status.
  void Show(const replayer::ReplayStatus& status) {
    // The status must be in place before the refresh, which fetches it through the callback.
    status_ = status;
    monitor_.UpdateMonitor();
  }
  // A status in which screen channel 1 plays note at level, struck in this tick or not.
  static replayer::ReplayStatus Channel1(uint8_t note, uint8_t level, bool struck,
                                         uint8_t instrument = 0) {
    // Status arrays count channels from 0, so index 0 is screen channel 1. Fields not set here
    // keep the defaults of ReplayStatus.
    replayer::ReplayStatus status;
    status.LastNote[0] = note;
    status.Level[0] = level;
    status.NoteStruck[0] = struck ? 0xFF : 0;
    status.Instrument[0] = instrument;
    return status;
  }
  // Counts lit cells from the left, then requires the remainder to be unlit, so a bar with a gap
  // or a stray lit cell fails instead of giving a wrong count. Lit and unlit cells hold the same
  // character 0xFF and differ in attribute alone.
  int LitCells(int column, int row, int width) const {
    int lit = 0;
    while (lit < width && Attr(column + lit, row) == kLit) ++lit;
    EXPECT_TRUE(AllAttr(column + lit, row, width - lit, kUnlit)) << "row " << row;
    EXPECT_EQ(Text(column, row, width), std::string(static_cast<size_t>(width), '\xFF'));
    return lit;
  }

  // The status, options and tables stand before monitor_ because members are constructed in
  // declaration order and the monitor's initialiser takes them. The monitor sees later changes to
  // options_, as the raster time test shows.
  replayer::ReplayStatus status_;
  int polls_ = 0;
  display::PlayerOptions options_;
  display::DisplayTables tables_;
  display::Monitor monitor_{screen_,
                            [this]() -> const replayer::ReplayStatus& {
                              ++polls_;
                              return status_;
                            },
                            options_, tables_};
};

TEST_F(MonitorTest, SongBarShowsTheOrderPosition) {
  struct Case {
    uint8_t songLength, orderPos;
    int lit;
  };
  // The lit count is (orderPos + 1) * 26 / songLength, rounded down: position 1 of 3 gives 52 / 3
  // = 17. The first of 255 positions gives 26 / 255 = 0, so a long song starts with an empty bar.
  const Case cases[] = {
      {3, 0, 8},
      {3, 1, 17},
      {3, 2, 26},
      {1, 0, 26},
      {26, 14, 15},
      {255, 0, 0},
      {255, 254, 26},
      // A damaged song: no length, or a position past the end, keeps the bar in its cells.
      {0, 0, 26},
      {0, 200, 26},
      {2, 5, 26},
  };
  for (const Case& c : cases) {
    monitor_.SetSongLength(c.songLength);
    replayer::ReplayStatus status;
    status.OrderPos = c.orderPos;
    Show(status);
    EXPECT_EQ(LitCells(12, 22, 26), c.lit) << int{c.songLength} << " / " << int{c.orderPos};
    EXPECT_EQ(Char(38, 22), ' ');  // the cell after the bar is untouched
  }
}

TEST_F(MonitorTest, PatternBarAndPositionFields) {
  struct Case {
    uint8_t orderPos, row;
    int lit;
    const char* order;
    const char* rowText;
  };
  // The bar counts the current row as played, out of 64 rows: row 5 gives 6 * 26 / 64 = 2, row 31
  // gives exactly 13 and row 63 fills it. The two text fields show order position and row as two
  // hex digits after a dollar sign.
  const Case cases[] = {
      {0, 0, 0, "$00", "$00"},
      {10, 5, 2, "$0A", "$05"},
      {0, 31, 13, "$00", "$1F"},
      {255, 63, 26, "$FF", "$3F"},
  };
  monitor_.SetSongLength(255);
  for (const Case& c : cases) {
    replayer::ReplayStatus status;
    status.OrderPos = c.orderPos;
    status.Row = c.row;
    Show(status);
    EXPECT_EQ(LitCells(12, 23, 26), c.lit) << "row " << int{c.row};
    EXPECT_EQ(Text(14, 12, 3), c.order);
    EXPECT_EQ(Text(36, 12, 3), c.rowText);
    EXPECT_TRUE(AllAttr(14, 12, 3, 0x1F));
    EXPECT_TRUE(AllAttr(36, 12, 3, 0x1F));
  }
}

TEST(DrawProgressBar, FillsTheExactQuotient) {
  struct Case {
    int32_t value, max;
    uint8_t width;
    int filled;
  };
  // The filled part is value * width / max, rounded down: 1 * 26 / 3 is 8. For 2000000000 * 80 the
  // product is 160000000000, which needs 64-bit arithmetic before the division brings it back to
  // 76.
  const Case cases[] = {
      {15, 26, 26, 15},
      {0, 5, 10, 0},
      {5, 5, 10, 10},
      {1, 3, 26, 8},
      // The product needs more than 32 bits.
      {2000000000, 2100000000, 80, 76},
      {2147483647, 2147483647, 80, 80},
  };
  pc::Machine machine;
  display::TextScreen screen(machine);
  for (const Case& c : cases) {
    display::DrawProgressBar(screen, 0, 0, c.value, c.max, c.width, 'L', 'u');
    const uint8_t* text = machine.TextMemory();
    const std::string expected = std::string(static_cast<size_t>(c.filled), 'L') +
                                 std::string(c.width - static_cast<size_t>(c.filled), 'u');
    std::string shown;
    for (int i = 0; i < c.width; ++i) {
      // The bar starts at column 0 of row 0, so cell i lies at byte i * 2 with its attribute right
      // after it.
      shown += static_cast<char>(text[i * 2]);
      EXPECT_EQ(text[i * 2 + 1], i < c.filled ? kLit : kUnlit);
    }
    EXPECT_EQ(shown, expected) << c.value << " / " << c.max;
  }
}

TEST_F(MonitorTest, ChannelLineShowsNoteAndInstrument) {
  struct Case {
    uint8_t note, level;
    const char* text;
  };
  // Notes count from 1: the name is (note - 1) % 12 and the octave (note - 1) / 12 + 1, so 25 is
  // C-3. The note text needs a note from 1 to 108 and a level from 0 to 15; otherwise dashes stand
  // there, while the instrument stays. Level 0 still shows its note.
  const Case cases[] = {
      {1, 5, "C-1 $07"},   {12, 5, "B-1 $07"},  {13, 5, "C-2 $07"},  {25, 5, "C-3 $07"},
      {108, 5, "B-9 $07"}, {0, 5, "--- $07"},   {109, 5, "--- $07"}, {255, 5, "--- $07"},
      {25, 0, "C-3 $07"},  {25, 15, "C-3 $07"}, {25, 16, "--- $07"}, {25, 0xFF, "--- $07"},
  };
  for (const Case& c : cases) {
    Show(Channel1(c.note, c.level, false, 7));
    // Eight cells are compared, the seven of the text and a blank after it, so leftovers from a
    // longer text would show up.
    EXPECT_EQ(Text(69, 11, 8), std::string(c.text) + " ")
        << "note " << int{c.note} << " level " << int{c.level};
  }
}

// White marks the refresh in which the note was struck and grey a note that goes on sounding.
// Level 0xFF marks the channel as idle, which takes the note away but leaves the instrument.
TEST_F(MonitorTest, StruckNoteIsWhiteThenGreyThenGone) {
  Show(Channel1(25, 15, true, 4));
  EXPECT_EQ(Text(69, 11, 7), "C-3 $04");
  EXPECT_TRUE(AllAttr(69, 11, 7, 0x1F));
  Show(Channel1(25, 14, false, 4));
  EXPECT_EQ(Text(69, 11, 7), "C-3 $04");
  EXPECT_TRUE(AllAttr(69, 11, 7, 0x17));
  Show(Channel1(25, 0xFF, false, 4));
  EXPECT_EQ(Text(69, 11, 7), "--- $04");
  EXPECT_TRUE(AllAttr(69, 11, 7, 0x17));
}

TEST_F(MonitorTest, LevelBarsAndGlyphBlocks) {
  struct Case {
    uint8_t level;
    const char* lamps;  // G green, Y yellow, R light red, . unlit
    char glyph;
  };
  // Lamps 1 to 9 are green, 10 to 13 yellow, and 14 and 15 light red, whatever the level; the
  // level decides how many are lit. The glyph is a coarser view of the same level: 14 and 15 share
  // the full block, 11 gives a dense shade and 0 a space.
  const Case cases[] = {
      {15, "GGGGGGGGGYYYYRR", '\xDB'}, {1, "G..............", '\xFA'},
      {0, "...............", ' '},     {3, "GGG............", '\xFE'},
      {11, "GGGGGGGGGYY....", '\xB2'}, {14, "GGGGGGGGGYYYYR.", '\xDB'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    Show(Channel1(0, c.level, false));
    for (int k = 1; k <= 15; ++k) {
      const char lamp = c.lamps[k - 1];
      const uint8_t attribute = lamp == 'G'   ? 0x12
                                : lamp == 'Y' ? 0x1E
                                : lamp == 'R' ? 0x1C
                                              : kUnlit;
      // An unlit lamp keeps its character and changes attribute, so both are checked. Lamp k
      // stands in column 49 + k.
      EXPECT_EQ(Char(49 + k, 11), 0xFF);
      EXPECT_EQ(Attr(49 + k, 11), attribute) << "lamp " << k;
    }
    EXPECT_EQ(Char(3, 2), static_cast<uint8_t>(c.glyph));
    EXPECT_EQ(Char(74, 2), static_cast<uint8_t>(c.glyph));
    EXPECT_EQ(Attr(3, 2), kLit);
    EXPECT_EQ(Attr(74, 2), kLit);
  }
}

TEST_F(MonitorTest, GlyphBlocksPlaceChannelsInThreeRows) {
  replayer::ReplayStatus status;
  // Channel ch goes to column ch % 3 and row ch / 3 of a block, so index 4 is the middle and index
  // 8 the bottom right corner. The left block starts at column 3, row 2, and the right one at
  // column 74 shows the same.
  for (size_t ch = 0; ch < 9; ++ch) status.Level[ch] = 15;
  status.Level[4] = 1;  // screen channel 5: middle of each block
  status.Level[8] = 0;  // screen channel 9: bottom right
  Show(status);
  EXPECT_EQ(Text(3, 2, 3), "\xDB\xDB\xDB");
  EXPECT_EQ(Text(3, 3, 3), "\xDB\xFA\xDB");
  EXPECT_EQ(Text(3, 4, 3), "\xDB\xDB ");
  EXPECT_EQ(Text(74, 3, 3), "\xDB\xFA\xDB");
  EXPECT_EQ(Text(74, 4, 3), "\xDB\xDB ");
}

// Level 0xFF is no level: the bar is not redrawn and still shows the 7 lamps of the refresh
// before, while the glyph block is blanked. Level 0 would empty the bar.
TEST_F(MonitorTest, IdleChannelKeepsItsLastBar) {
  Show(Channel1(25, 7, true));
  Show(Channel1(25, 0xFF, false));
  // Looking for green alone is enough here, because 7 lamps stay within the nine green ones.
  int lit = 0;
  while (lit < 15 && Attr(50 + lit, 11) == 0x12) ++lit;
  EXPECT_EQ(lit, 7);
  EXPECT_EQ(Char(3, 2), ' ');
}

TEST_F(MonitorTest, RightAfterStartShowsInstrumentsAndIdleBars) {
  replayer::ReplayStatus status;
  for (size_t ch = 0; ch < 9; ++ch) {
    status.Instrument[ch] = static_cast<uint8_t>(ch);
    status.Level[ch] = 0xFF;
  }
  // The bars are unlit because the idle level leaves them as the screen drawing made them; no
  // earlier refresh has lit a lamp.
  Show(status);
  for (int c = 1; c <= 9; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    EXPECT_EQ(Text(69, 10 + c, 8), "--- $0" + std::to_string(c - 1) + " ");
    EXPECT_TRUE(AllAttr(69, 10 + c, 7, 0x17));
    EXPECT_TRUE(AllAttr(50, 10 + c, 15, kUnlit));
  }
  EXPECT_EQ(Text(3, 2, 3) + Text(3, 3, 3) + Text(3, 4, 3), std::string(9, ' '));
  EXPECT_EQ(Text(74, 2, 3) + Text(74, 3, 3) + Text(74, 4, 3), std::string(9, ' '));
}

TEST_F(MonitorTest, PatternViewScrollsUpWithTheRow) {
  // Rows 0-3, each striking a different note on channel 1 and nothing elsewhere.
  const char* notes[] = {"C-2", "C#2", "D-2", "D#2"};
  for (uint8_t row = 0; row <= 3; ++row) {
    replayer::ReplayStatus status = Channel1(static_cast<uint8_t>(13 + row), 15, true);
    status.Row = row;
    Show(status);
  }
  // The newest row stands on screen row 19 with older ones above it. After pattern row 3, rows 0
  // to 3 are on 16 to 19, and 13 to 15 would be rows before the pattern's start, so they stay
  // blank.
  for (int r = 13; r <= 15; ++r) {
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(Text(4 * c, r, 3), "   ") << "row " << r;
    EXPECT_TRUE(AllAttr(4, r, 3, kWhiteOnBlack));
  }
  for (int r = 16; r <= 19; ++r) {
    EXPECT_EQ(Text(4, r, 3), notes[r - 16]) << "row " << r;
    EXPECT_EQ(Text(8, r, 3), "---");
    EXPECT_EQ(Text(36, r, 3), "---");
    EXPECT_TRUE(AllAttr(4, r, 3, kWhiteOnBlack));
  }
  // The cells are indexed by pattern row and then by channel counted from 1.
  EXPECT_EQ(monitor_.PatternCells()[2][1], "D-2");
  EXPECT_EQ(monitor_.LastRow(), 3);
}

TEST_F(MonitorTest, PatternCellsChangeOnlyOnANewRow) {
  replayer::ReplayStatus status = Channel1(13, 15, true);
  status.Row = 0;
  Show(status);
  // The same row again, with another note struck: the cell keeps the first note.
  status.LastNote[0] = 25;
  // The monitor compares the row with the one it last stored. A note that changes within a row
  // therefore does not reach the pattern view, and the cell belongs to the first refresh of that
  // row.
  Show(status);
  EXPECT_EQ(monitor_.PatternCells()[0][1], "C-2");
  EXPECT_EQ(Text(4, 19, 3), "C-2");
}

// Above note 108 the octave has two digits and the cell keeps the first three characters; the
// channel line shows no note there.
TEST_F(MonitorTest, PatternViewCutsTheNoteTextToThreeCharacters) {
  struct Case {
    uint8_t note;
    // Note 126 is the F of octave 125 / 12 + 1 = 11, so "F-11" is cut to "F-1"; 255 is "D-22" and
    // becomes "D-2".
    const char* cell;
  } cases[] = {{108, "B-9"}, {109, "C-1"}, {126, "F-1"}, {200, "G-1"}, {255, "D-2"}};
  uint8_t row = 0;
  for (const Case& c : cases) {
    replayer::ReplayStatus status = Channel1(c.note, 15, true, 7);
    status.Row = row;
    Show(status);
    EXPECT_EQ(monitor_.PatternCells()[row][1], c.cell) << int{c.note};
    EXPECT_EQ(Text(4, 19, 3), c.cell) << int{c.note};
    EXPECT_EQ(Text(69, 11, 7), c.note <= 108 ? std::string(c.cell) + " $07" : "--- $07");
    // Each case needs a new row, because a repeated row would leave the cell with the note of the
    // case before.
    ++row;
  }
}

TEST_F(MonitorTest, UnfilledPatternCellWritesNothing) {
  // With row 10 on screen row 19, rows 13 to 18 stand for pattern rows 4 to 9, which were never
  // played. The marker text in an odd colour shows that such cells are skipped and not overwritten
  // with spaces.
  for (int r = 13; r <= 18; ++r) screen_.WriteAt("xyz", 4, static_cast<uint8_t>(r), 0x4E);
  replayer::ReplayStatus status;
  status.Row = 10;
  Show(status);
  for (int r = 13; r <= 18; ++r) {
    EXPECT_EQ(Text(4, r, 3), "xyz") << "row " << r;
    EXPECT_TRUE(AllAttr(4, r, 3, 0x4E));
  }
  EXPECT_EQ(Text(4, 19, 3), "---");
}

TEST_F(MonitorTest, RasterTimeShowsTheRefreshAsAWhiteBorder) {
  std::vector<pc::Machine::BorderChange> changes;
  // The observer replaces the list at every frame, so after Show it holds the border changes of
  // the latest frame: white when the work starts, black when it ends.
  host_.SetFrameObserver([&changes](pc::Machine& m) { changes = m.BorderChanges(); });
  options_.RasterTime = true;
  Show({});
  // ASSERT stops the test here, since the next lines index the list.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].colour, 15);
  EXPECT_EQ(changes[1].colour, 0);
  EXPECT_EQ(machine_.Overscan(), 0);

  options_.RasterTime = false;
  Show({});
  EXPECT_TRUE(changes.empty());
}

TEST_F(MonitorTest, EachRefreshPollsOnceAndWaitsOneFrame) {
  // Counted from here because setting up the screen may already have taken frames.
  const uint64_t frame = machine_.FrameCount();
  Show({});
  Show({});
  EXPECT_EQ(polls_, 2);
  EXPECT_EQ(machine_.FrameCount(), frame + 2);
}

TEST(DisplayTables, HexAndNoteTexts) {
  display::DisplayTables tables;
  tables.Fill();
  EXPECT_EQ(display::HexByte(0x00), "00");
  EXPECT_EQ(display::HexByte(0xA5), "A5");
  EXPECT_EQ(display::HexByte(0xFF), "FF");
  const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int n = 1; n <= 108; ++n) {
    // Note 108 has name index 107 % 12 = 11 and octave 107 / 12 + 1 = 9, which gives "B-9".
    const std::string expected =
        std::string(names[(n - 1) % 12]) + std::to_string((n - 1) / 12 + 1);
    EXPECT_EQ(display::NoteText(tables, static_cast<uint8_t>(n)), expected);
  }
  EXPECT_EQ(display::NoteText(tables, 109), "C-10");
  EXPECT_EQ(display::NoteText(tables, 255), "D-22");
  EXPECT_EQ(tables.NoteNames[12], "B-");
  EXPECT_EQ(tables.NoteNames[13], "B-");
}

}  // namespace
}  // namespace display_test
