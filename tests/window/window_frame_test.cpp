/*
 * Renders a machine's screen into a pixel buffer and checks single pixels of it, without opening a
 * window. Each test sets up video memory, font, DAC or border through the machine, renders, and
 * then compares pixels with colours worked out from the same inputs. LayoutFor supplies the offset
 * of the picture inside the border, so the tests hold no margins of their own.
 */
#include "host/common/window_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pc/machine.h"
#include "tests/common/vga_writes.h"

namespace {

using host::LayoutFor;
using host::RenderFrame;

// Packs 8-bit channels into an opaque pixel. Callers scale 6-bit DAC levels first with * 255 / 63,
// which truncates: 59 becomes 238.
uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

class WindowFrameTest : public ::testing::Test {
 protected:
  void Put(int column, int row, uint8_t code, uint8_t attribute) {
    // A cell is two bytes, character code then attribute, so column 79 of row 24 starts at byte
    // (24 * 80 + 79) * 2 = 3998.
    uint8_t* cell = machine_.TextMemory() + (row * pc::kTextColumns + column) * 2;
    cell[0] = code, cell[1] = attribute;
  }
  // Usable only after a render, which fills the buffer and sets width_; until then the buffer is
  // empty.
  uint32_t Pixel(int x, int y) const { return pixels_[y * width_ + x]; }
  void Render() { RenderFrame(machine_, pixels_, width_, height_); }

  pc::Machine machine_;
  std::vector<uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

TEST_F(WindowFrameTest, TextCellsAreTheGlyphsInFontRam) {
  // A font of distinct rows: glyph g row r is (g * 7 + r * 13) & FFh.
  std::array<uint8_t, 4096> font;
  // Glyph 65 ('A') row 0 is 65 * 7 = 455, stored as C7h. Neighbouring glyphs and rows differ, so a
  // wrong index into the font shows.
  for (int i = 0; i < 4096; ++i) font[i] = static_cast<uint8_t>((i / 16) * 7 + (i % 16) * 13);
  machine_.LoadFont(font.data(), 16, 256, 0);
  machine_.SetCursorShape(0x20, 0x20);  // hidden: it would cover rows 14 and 15
  struct Cell {
    int column, row;
    uint8_t code, attribute;
  } cells[] = {{0, 0, 'A', 0x1F}, {79, 24, 0xFF, 0x1E}, {40, 12, 0x03, 0x4A}};
  for (const Cell& c : cells) Put(c.column, c.row, c.code, c.attribute);
  Render();
  host::FrameLayout layout = LayoutFor(3);
  ASSERT_EQ(width_, layout.width);
  ASSERT_EQ(height_, layout.height);
  for (const Cell& c : cells) {
    // The low four bits choose the foreground and the high four the background: 4Ah is colour 10
    // on colour 4.
    pc::Rgb fg = machine_.TextColourRgb(c.attribute & 0x0F);
    pc::Rgb bg = machine_.TextColourRgb(c.attribute >> 4);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Bit 7 is the leftmost pixel of a glyph row.
        bool set = font[c.code * 16 + y] & (0x80 >> x);
        pc::Rgb want = set ? fg : bg;
        EXPECT_EQ(Pixel(layout.left + c.column * 8 + x, layout.top + c.row * 16 + y),
                  Argb(want.r * 255 / 63, want.g * 255 / 63, want.b * 255 / 63))
            << "cell " << c.column << "," << c.row << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(WindowFrameTest, ModeThirteenPixelsGoThroughTheDac) {
  machine_.SetVideoMode(pc::kGraphicsMode);
  struct Case {
    uint8_t index, r, g, b;
    int x, y;
  } cases[] = {{1, 0, 63, 63, 0, 0}, {9, 0, 59, 59, 319, 199}, {200, 10, 20, 30, 160, 100}};
  // The first two points are opposite corners of the 320 x 200 picture, so a shifted or cropped
  // picture fails.
  for (const Case& c : cases) {
    qt_test::SetDac(machine_, c.index, c.r, c.g, c.b);
    machine_.Graphics()[c.y * 320 + c.x] = c.index;
  }
  Render();
  host::FrameLayout layout = LayoutFor(0x13);
  for (const Case& c : cases) {
    EXPECT_EQ(Pixel(layout.left + c.x, layout.top + c.y),
              Argb(c.r * 255 / 63, c.g * 255 / 63, c.b * 255 / 63))
        << int(c.index);
  }
}

TEST_F(WindowFrameTest, BorderShowsTheOverscanColourWithTheRasterBand) {
  qt_test::SetBorder(machine_, 2);  // green border for the whole frame
  Render();
  EXPECT_EQ(Pixel(0, 0), Argb(0, 170, 0));
  EXPECT_EQ(Pixel(width_ - 1, height_ - 1), Argb(0, 170, 0));

  // Static, because a lambda passed as a plain function pointer cannot capture a local.
  static double now = 0;
  machine_.BeginFrame([](void*) { return now; }, nullptr);
  now = 0.0;
  qt_test::SetBorder(machine_, 15);
  // The clock moves before the border write, so the change falls at 0.5, halfway down the frame.
  now = 0.5;
  qt_test::SetBorder(machine_, 0);
  RenderFrame(machine_, pixels_, width_, height_, 2);
  EXPECT_EQ(Pixel(0, 0), Argb(255, 255, 255));
  EXPECT_EQ(Pixel(0, height_ / 2 - 1), Argb(255, 255, 255));
  // Rows just above and just below the middle are read, leaving out the middle row where the
  // colours meet.
  EXPECT_EQ(Pixel(0, height_ / 2 + 1), Argb(0, 0, 0));
}

// In mode 13h the raster-time border is DAC entry 15, whatever colour a palette gave it (the
// visualiser's is cyan): the band shows in that colour, and a white entry elsewhere is no band.
TEST_F(WindowFrameTest, RasterBandInMode13hIsEntry15InItsOwnColour) {
  machine_.SetVideoMode(pc::kGraphicsMode);
  qt_test::SetDac(machine_, 15, 0, 56, 56);
  qt_test::SetDac(machine_, 40, 63, 63, 63);
  static double now = 0;
  machine_.BeginFrame([](void*) { return now; }, nullptr);
  now = 0.0;
  qt_test::SetBorder(machine_, 15);
  now = 0.5;
  // Entry 40 takes over the border at half time, which ends the band of entry 15.
  qt_test::SetBorder(machine_, 40);
  RenderFrame(machine_, pixels_, width_, height_, 0);
  // Level 56 comes out as 226.
  const uint32_t cyan = Argb(0, 56 * 255 / 63, 56 * 255 / 63);
  EXPECT_EQ(Pixel(0, 0), cyan);
  EXPECT_EQ(Pixel(0, height_ / 2 - 1), cyan);
  EXPECT_EQ(Pixel(0, height_ / 2 + 1), Argb(255, 255, 255));  // the border itself, white 40
}

}  // namespace
