/*
 * Writes characters, pixels, colours and border values into an emulated PC, composes its screen
 * into a grid of terminal cells and checks that grid or the escape sequences made from it. The
 * usual path is a write to the machine, ComposeScreen for a ScreenState, then RenderDiff for the
 * bytes that lead from one state to the next. An empty state as the first argument makes
 * RenderDiff paint the screen from nothing. A state is a snapshot, so a write shows only in states
 * composed after it. Where cursor moves decide the result, a terminal model carries out the bytes
 * and its cells are compared.
 */
#include "host/terminal/screen_render.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "host/common/raster_band.h"
#include "pc/machine.h"
#include "terminal_model.h"
#include "tests/common/vga_writes.h"

namespace {

using host::ComposeScreen;
using host::RenderDiff;
using host::RenderOptions;
using host::ScreenState;

// GoogleTest builds a new fixture, and so a new machine, for each test. Cases looped over inside
// one test share the machine, so each must overwrite or reset what the one before left.
class ScreenRenderTest : public ::testing::Test {
 protected:
  // A cell is two bytes, the character and then its attribute: with 80 columns, column 40 of row
  // 12 starts at byte (12 * 80 + 40) * 2 = 2000. Nothing checks the range, and column 80 would
  // land in the next row.
  void Put(int column, int row, uint8_t code, uint8_t attribute) {
    uint8_t* cell = machine_.TextMemory() + (row * pc::kTextColumns + column) * 2;
    cell[0] = code;
    cell[1] = attribute;
  }
  void SetBorder(uint8_t colour) { qt_test::SetBorder(machine_, colour); }
  ScreenState Compose(int width = 80, int height = 25, bool trueColour = true) {
    RenderOptions options;
    options.width = width, options.height = height, options.trueColour = trueColour;
    return ComposeScreen(machine_, options);
  }
  // The output with every escape sequence taken out: what the terminal shows as text.
  static std::string Shown(const std::string& output) {
    std::string shown;
    // At an escape the inner loop stops just before the first letter, the step after it lands on
    // that letter and the loop's own step passes it, so "\x1b[13;41HZ" leaves "Z". This holds for
    // sequences that end at their first letter; a title sequence would leave part of its text. The
    // cast keeps UTF-8 bytes from reaching isalpha as negative values.
    for (size_t i = 0; i < output.size(); ++i) {
      if (output[i] != '\x1b') {
        shown += output[i];
        continue;
      }
      while (i + 1 < output.size() && !std::isalpha(static_cast<unsigned char>(output[i + 1]))) ++i;
      ++i;  // the final letter
    }
    return shown;
  }

  pc::Machine machine_;
};

TEST_F(ScreenRenderTest, AttributeGivesExactVgaColours) {
  Put(0, 0, 'A', 0x1F);  // white on blue
  std::string truecolour = RenderDiff({}, Compose(80, 25, true), true);
  // The DAC holds six bits per colour, scaled here to eight: blue's 42 becomes 42 * 255 / 63 =
  // 170.
  EXPECT_NE(truecolour.find("38;2;255;255;255"), std::string::npos);
  EXPECT_NE(truecolour.find("48;2;0;0;170"), std::string::npos);
  std::string ansi = RenderDiff({}, Compose(80, 25, false), false);
  // VGA numbers blue 1 but ANSI numbers it 4, so the background is 44; copying the number would
  // give 41, red. Bright white is 90 + 7.
  EXPECT_NE(ansi.find("\x1b[0;97;44mA"), std::string::npos) << ansi.substr(0, 80);
}

TEST_F(ScreenRenderTest, ColoursFollowThePaletteRegistersAndTheDac) {
  qt_test::SetDac(machine_, 1, 63, 32, 0);  // DAC entry 1 (blue) becomes orange
  Put(0, 0, 'A', 0x1F);
  std::string output = RenderDiff({}, Compose(), true);
  // 32 * 255 / 63 is 129.5, cut to 129. Filling the low bits by repeating the high ones would give
  // 130 and fail here.
  EXPECT_NE(output.find("48;2;255;129;0"), std::string::npos);
}

TEST_F(ScreenRenderTest, OnlyChangedCellsAreSent) {
  ScreenState before = Compose();
  Put(40, 12, 'Z', 0x1E);
  ScreenState after = Compose();
  std::string diff = RenderDiff(before, after, true);
  EXPECT_EQ(Shown(diff), "Z");
  // Terminal positions count from 1 and name the row first, so column 40 of row 12 is 13;41.
  EXPECT_NE(diff.find("\x1b[13;41H"), std::string::npos);
  EXPECT_EQ(RenderDiff(after, after, true), "");
}

TEST_F(ScreenRenderTest, ControlBytesInTextMemoryAreGlyphs) {
  for (int code = 0; code < 256; ++code)
    Put(code % 80, code / 80, static_cast<uint8_t>(code), 0x07);
  // The built-in font must go first: nothing in the loop takes the loaded font out again.
  for (bool programFont : {false, true}) {
    if (programFont) {
      std::array<uint8_t, 4096> font{};
      machine_.LoadFont(font.data(), 16, 256, 0);
    }
    std::string shown = Shown(RenderDiff({}, Compose(), true));
    for (size_t i = 0; i < shown.size(); ++i) {
      auto byte = static_cast<uint8_t>(shown[i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte " << int(byte) << " at " << i;
      // C1 controls are U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F. Their bytes pass
      // the check above one by one, so the pair is looked at too; C2 A0, a no-break space, is
      // allowed.
      if (byte == 0xC2 && i + 1 < shown.size()) {
        auto next = static_cast<uint8_t>(shown[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
      }
    }
  }
}

TEST_F(ScreenRenderTest, ProgramFontShapesShowAsTheirNearestCharacters) {
  struct Case {
    uint8_t code;
    const char* builtIn;
    const char* program;
  } cases[] = {
      {0xFF, "\xC2\xA0", "●"}, {0xFA, "·", "·"}, {0xFE, "■", "■"}, {0xA0, "á", "▏"},
      {0xA3, "ú", "▌"},        {0xA7, "º", "█"}, {0xA8, "¿", " "}, {0x9F, "ƒ", "©"},
      {0xDB, "█", "█"},        {'A', "A", "A"},
  };
  // The second argument picks the glyph table: 0xA7 is an ordinal sign in the built-in font and a
  // full block in the program's, while 'A' is the same in both.
  for (const Case& c : cases) {
    EXPECT_STREQ(host::CellGlyph(c.code, false), c.builtIn) << int(c.code);
    EXPECT_STREQ(host::CellGlyph(c.code, true), c.program) << int(c.code);
  }
}

TEST_F(ScreenRenderTest, BlinkingAttributeBlinks) {
  // 0x9F is 1001 1111 in binary: bit 7 blinks, bits 4 to 6 give background 1 and bits 0 to 3
  // foreground 15. Taken as four bits, the background would be 9, bright blue.
  Put(0, 0, 'B', 0x9F);
  std::string output = RenderDiff({}, Compose(), true);
  EXPECT_NE(output.find(";5mB"), std::string::npos);
  EXPECT_NE(output.find("48;2;0;0;170;5mB"), std::string::npos);  // background without bit 7
}

TEST_F(ScreenRenderTest, LargerTerminalShowsTheBorderAroundTheCentredScreen) {
  SetBorder(4);  // red
  Put(0, 0, 'X', 0x07);
  // The spare 20 columns and 10 rows are split evenly, so the 80 x 25 text starts at column 10,
  // row 5 and the border takes the rest.
  ScreenState screen = Compose(100, 35);
  const host::Colour24 red{0xAA, 0x00, 0x00};
  EXPECT_EQ(screen.At(0, 0).background, red);
  EXPECT_EQ(screen.At(99, 34).background, red);
  EXPECT_STREQ(screen.At(10, 5).glyph, "X");
  EXPECT_EQ(screen.At(9, 5).background, red);
  EXPECT_EQ(screen.At(10, 5).background, host::Colour24{});
}

// A frame clock that the test sets: the share of the frame that has passed.
double TestClock(void* now) {
  // The cast is unchecked, so the pointer given to BeginFrame must be that of a double. Assigning
  // to that variable moves the clock.
  return *static_cast<double*>(now);
}

TEST_F(ScreenRenderTest, RasterTimeShowsAsWhiteRowsFromTheTop) {
  struct Case {
    double whiteFrom, whiteTo;
    int bandRows;  // of 40
  } cases[] = {
      {0.0, 0.25, 10},
      {0.0, 0.001, 1},  // a quick update still shows
      {0.5, 0.75, 10},
      {0.0, 1.0, 40},
  };
  // The band's height is the share of the frame spent white, not its place in the frame: 0.5 to
  // 0.75 gives 0.25 * 40 = 10 rows from the top, just as 0.0 to 0.25 does. A share of 0.001 is
  // 0.04 rows and still takes one.
  for (const Case& c : cases) {
    double now = 0;
    SetBorder(0);
    machine_.BeginFrame(&TestClock, &now);
    // The clock is set before each border write, because the moment of the write marks where the
    // white time begins or ends.
    now = c.whiteFrom;
    SetBorder(15);
    now = c.whiteTo;
    if (c.whiteTo < 1.0) SetBorder(0);
    RenderOptions options;
    // At 90 columns the text leaves five on each side, so column 0, read below, is border in every
    // row.
    options.width = 90, options.height = 40, options.borderAtFrameStart = 0;
    ScreenState screen = ComposeScreen(machine_, options);
    const host::Colour24 white{255, 255, 255};
    for (int row = 0; row < 40; ++row) {
      EXPECT_EQ(screen.At(0, row).background == white, row < c.bandRows)
          << "row " << row << " of band " << c.bandRows;
    }
  }
}

TEST_F(ScreenRenderTest, SmallTerminalShowsARequestToEnlarge) {
  struct Case {
    int width, height, rows;  // rows the request takes
  } cases[] = {{70, 20, 1}, {30, 5, 3}, {79, 25, 1}, {12, 8, 6}};
  for (const Case& c : cases) {
    terminal_test::TerminalModel terminal(c.width, c.height);
    // The request is broken into rows by cursor moves, which only show once a terminal has carried
    // them out.
    terminal.Apply(RenderDiff({}, Compose(c.width, c.height), true));
    std::string shown;
    int used = 0;
    for (int row = 0; row < c.height; ++row) {
      std::string line;
      for (int column = 0; column < c.width; ++column) line += terminal.At(column, row).glyph;
      // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole line is
      // erased and skipped.
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.empty()) continue;
      used = row + 1;
      // Rows are joined with one space, so the text matches only if the request was broken between
      // words.
      shown += (shown.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(shown, host::EnlargeRequest(c.width, c.height)) << c.width << " x " << c.height;
    EXPECT_EQ(used, c.rows) << c.width << " x " << c.height;
  }
}

TEST_F(ScreenRenderTest, DiffsBringTheTerminalToEachNewScreen) {
  for (bool large : {false, true}) {
    int width = large ? 97 : 80, height = large ? 31 : 25;
    terminal_test::TerminalModel terminal(width, height);
    ScreenState shown;
    uint32_t seed = 12345;
    for (int frame = 0; frame < 30; ++frame) {
      for (int change = 0; change < 40; ++change) {
        // Unsigned arithmetic wraps by definition and the seed is fixed, so each run makes the
        // same changes and a failing frame can be repeated.
        seed = seed * 1103515245 + 12345;
        Put(static_cast<int>(seed >> 8) % 80, static_cast<int>(seed >> 16) % 25,
            static_cast<uint8_t>(seed >> 3), static_cast<uint8_t>((seed >> 11) & 0x7F));
      }
      if (frame == 10) machine_.SetCursorPosition(5, 5);
      ScreenState next = Compose(width, height);
      terminal.Apply(RenderDiff(shown, next, true));
      ASSERT_TRUE(terminal.Shows(next)) << "frame " << frame;
      // The next diff must start from exactly what the terminal now holds; a wrong cell would
      // otherwise stay wrong until it changed again.
      shown = std::move(next);
    }
  }
}

TEST_F(ScreenRenderTest, ModeThirteenCellsTakeTheBrightestPixelOfTheirBlock) {
  machine_.SetVideoMode(pc::kGraphicsMode);
  qt_test::SetDac(machine_, 1, 0, 63, 63);
  machine_.Graphics()[5 * 320 + 5] = 1;  // one cyan pixel among black ones
  ScreenState small = Compose(80, 25);   // blocks of 4 x 4 per half cell
  // Pixel (5, 5) lies in column 5 / 4 = 1 and half row 5 / 4 = 1, the lower half of row 0. The
  // glyph paints its upper half in the foreground and leaves the lower to the background, so the
  // cyan is the background. An average over the 16 pixels would be nearly black.
  EXPECT_STREQ(small.At(1, 0).glyph, "▀");
  EXPECT_EQ(small.At(1, 0).background, (host::Colour24{0, 255, 255}));  // lower half: y 4-7
  EXPECT_EQ(small.At(1, 0).foreground, host::Colour24{});
  EXPECT_STREQ(small.At(0, 0).glyph, " ");
  ScreenState large = Compose(320, 100);                   // one pixel per half cell
  EXPECT_EQ(large.At(5, 2).foreground, host::Colour24{});  // y 4 upper, y 5 lower
  EXPECT_EQ(large.At(5, 2).background, (host::Colour24{0, 255, 255}));
  EXPECT_EQ(large.At(6, 2).background, host::Colour24{});
}

TEST_F(ScreenRenderTest, CursorIsShownWhereTheMachineHasIt) {
  machine_.SetCursorPosition(3, 4);
  ScreenState shown = Compose();
  std::string output = RenderDiff({}, shown, true);
  EXPECT_NE(output.rfind("\x1b[5;4H\x1b[?25h"), std::string::npos);
  // Bit 5 of the VGA cursor start register turns the cursor off. No cell has changed, so the hide
  // sequence is the entire output.
  machine_.SetCursorShape(0x20, 0x20);
  EXPECT_EQ(RenderDiff(shown, Compose(), true), "\x1b[?25l");
}

TEST_F(ScreenRenderTest, FinalScreenPrintsRowsDownToTheLastUsedOne) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, uint8_t, uint8_t>> cells;
    int lines;
  } cases[] = {
      {"cleared screen", {}, 0},
      {"text on row 0", {{0, 0, 'H', 0x07}}, 1},
      {"text on row 2 only", {{5, 2, 'x', 0x07}}, 3},
      {"blue background, blank character", {{79, 9, ' ', 0x10}}, 10},
      {"blank on black does not count", {{0, 0, 'a', 0x07}, {0, 20, ' ', 0x07}}, 1},
  };
  for (const Case& c : cases) {
    // Setting the mode clears the text, so no case counts rows that an earlier one filled.
    machine_.SetVideoMode(pc::kColourTextMode);
    for (auto [column, row, code, attribute] : c.cells) Put(column, row, code, attribute);
    std::string text = host::FinalScreenText(machine_, true);
    // Every printed row ends in a newline, so the count is the last used row plus one: a blue
    // blank in row 9 gives 10, though it has no visible character.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << c.name;
  }
  machine_.SetVideoMode(pc::kColourTextMode);
  Put(0, 0, 'H', 0x07), Put(1, 0, 'i', 0x07);
  EXPECT_EQ(Shown(host::FinalScreenText(machine_, true)), "Hi\n");
}

TEST_F(ScreenRenderTest, WithoutColourAttributesShowAsOnAMonochromeDisplay) {
  struct Case {
    const char* name;
    uint8_t attribute;
    const char* shown;  // the glyph shown
    bool bold, reverse, blink;
  } cases[] = {
      {"light grey on black", 0x07, "A", false, false, false},
      {"white on blue: bright is bold", 0x1F, "A", true, false, false},
      {"black on light grey: reverse video", 0x70, "A", false, true, false},
      {"blue on light grey", 0x71, "A", false, true, false},
      {"yellow on light grey, blinking", 0xFE, "A", true, true, true},
      {"light grey on blue, blinking", 0x97, "A", false, false, true},
      // The shaded right and bottom edges of the boxes are drawn so.
      {"black on blue shows, as in colour", 0x10, "A", false, false, false},
      {"text in its background's colour is unseen", 0x11, " ", false, false, false},
  };
  RenderOptions options;
  options.monochrome = true;
  // Light grey behind the text turns into reverse video, but blue does not, so 0x10 is drawn as
  // plain text. Equal colours, as in 0x11, become a space because the text would otherwise appear.
  // In 0xFE the blink bit is taken off first, leaving background 7 and bright foreground 14.
  for (const Case& c : cases) {
    Put(0, 0, 'A', c.attribute);
    ScreenState screen = ComposeScreen(machine_, options);
    const host::TerminalCell& cell = screen.At(0, 0);
    EXPECT_STREQ(cell.glyph, c.shown) << c.name;
    EXPECT_EQ(cell.bold, c.bold) << c.name;
    EXPECT_EQ(cell.reverse, c.reverse) << c.name;
    EXPECT_EQ(cell.blink, c.blink) << c.name;
  }
}

TEST_F(ScreenRenderTest, WithoutColourNoColourSequenceIsSent) {
  // Every foreground and background colour, blinking or not, and a white raster band.
  for (int attribute = 0; attribute < 256; ++attribute) {
    Put(attribute % 80, attribute / 80, 'x', static_cast<uint8_t>(attribute));
  }
  SetBorder(15);
  RenderOptions options;
  options.monochrome = true;
  options.width = 82, options.height = 27;  // a border around the text
  ScreenState screen = ComposeScreen(machine_, options);
  for (std::string output :
       {RenderDiff({}, screen, true, true), RenderDiff({}, screen, false, true),
        host::FinalScreenText(machine_, true, true)}) {
    for (size_t at = output.find("\x1b["); at != std::string::npos;
         at = output.find("\x1b[", at + 1)) {
      size_t end = output.find_first_of("ABCDHJKlhmt", at + 2);
      ASSERT_NE(end, std::string::npos);
      // Cursor moves carry numbers too, so only sequences ending in m are held to the list below.
      if (output[end] != 'm') continue;
      std::string parameters = output.substr(at + 2, end - at - 2);
      // These are the eight combinations of bold (1), blink (5) and reverse (7), each after a
      // reset and in rising order. The comparison is of whole strings, so any colour number or
      // another order fails.
      EXPECT_TRUE(parameters == "0" || parameters == "0;1" || parameters == "0;5" ||
                  parameters == "0;7" || parameters == "0;1;5" || parameters == "0;1;7" ||
                  parameters == "0;5;7" || parameters == "0;1;5;7")
          << parameters;
    }
  }
  EXPECT_TRUE(screen.At(0, 0).reverse) << "the white band above the text, in reverse video";
}

TEST_F(ScreenRenderTest, WithoutColourMode13hShowsLitHalves) {
  machine_.SetVideoMode(pc::kGraphicsMode);
  uint8_t* pixels = machine_.Graphics();
  // Palette entry 15 is white: light the upper half of one cell, the lower of another and
  // both of a third (one cell is 4 x 8 pixels at the 80 x 25 fit).
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) pixels[y * pc::kGraphicsWidth + x] = 15;
    for (int y = 4; y < 8; ++y) pixels[y * pc::kGraphicsWidth + 4 + x] = 15;
    for (int y = 0; y < 8; ++y) pixels[y * pc::kGraphicsWidth + 8 + x] = 15;
  }
  RenderOptions options;
  options.monochrome = true;
  ScreenState screen = ComposeScreen(machine_, options);
  // Without colours the shape alone must tell which half is lit, so a lit lower half has its own
  // glyph instead of an upper half block with a coloured background.
  EXPECT_STREQ(screen.At(0, 0).glyph, "\xE2\x96\x80");
  EXPECT_STREQ(screen.At(1, 0).glyph, "\xE2\x96\x84");
  EXPECT_STREQ(screen.At(2, 0).glyph, "\xE2\x96\x88");
  EXPECT_STREQ(screen.At(3, 0).glyph, " ");
}

}  // namespace
