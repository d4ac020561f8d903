/*
 * Turns the state of the machine into one finished picture. RenderFrame takes the layout for the
 * current video mode, fills the frame with the border colour, paints the raster band over its top
 * rows and then has DrawText or DrawGraphics cover the picture area. That order matters: the band
 * runs across the full width, so the picture has to go on last to hide the part behind it. Both
 * drawing functions write through a bare pointer and rely on a buffer sized from the same layout.
 */
#include "host/common/window_frame.h"

#include <algorithm>

#include "host/common/raster_band.h"

namespace host {

namespace {

// VGA blink rates: characters with attribute bit 7 every 32 frames, the cursor every 16.
constexpr uint64_t kBlinkHalfPeriodFrames = 16;
constexpr uint64_t kCursorHalfPeriodFrames = 8;
constexpr int kCursorFirstRow = 14;  // an underline cursor: the cell's last two rows

uint32_t Argb(Colour24 colour) {
  return 0xFF000000u | static_cast<uint32_t>(colour.r) << 16 |
         static_cast<uint32_t>(colour.g) << 8 | colour.b;
}

void DrawText(const pc::Machine& machine, const FrameLayout& layout, uint32_t* pixels) {
  const uint8_t* text = machine.TextMemory();
  const auto& font = machine.FontRam();
  // Frames 0-15 show blinking characters, 16-31 hide them, and frame 32 starts the cycle again.
  bool blinkOff = (machine.FrameCount() / kBlinkHalfPeriodFrames) % 2 == 1;
  std::array<uint32_t, 16> colours;
  for (int i = 0; i < 16; ++i) {
    colours[i] = Argb(Widen(machine.TextColourRgb(static_cast<uint8_t>(i))));
  }
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const uint8_t* cell = text + (row * pc::kTextColumns + column) * 2;
      uint8_t attribute = cell[1];
      // Bit 7 is the blink flag, so three bits are left for the background. Attribute 9Eh is
      // colour 14 on colour 1, blinking.
      uint32_t background = colours[(attribute >> 4) & 0x07];
      uint32_t foreground = (attribute & 0x80) && blinkOff ? background : colours[attribute & 0x0F];
      const uint8_t* glyph = font.data() + cell[0] * kGlyphHeight;
      for (int y = 0; y < kGlyphHeight; ++y) {
        uint32_t* out = pixels + (layout.top + row * kGlyphHeight + y) * layout.width +
                        layout.left + column * kGlyphWidth;
        for (int x = 0; x < kGlyphWidth; ++x) {
          // Bit 7 of a glyph row is its leftmost pixel.
          out[x] = (glyph[y] & (0x80 >> x)) ? foreground : background;
        }
      }
    }
  }
  bool cursorOn = (machine.FrameCount() / kCursorHalfPeriodFrames) % 2 == 0;
  // A cursor position outside the text screen draws nothing, which keeps the fill below inside the
  // picture.
  if (machine.CursorVisible() && cursorOn && machine.CursorColumn() < pc::kTextColumns &&
      machine.CursorRow() < pc::kTextRows) {
    const uint8_t* cell =
        text + (machine.CursorRow() * pc::kTextColumns + machine.CursorColumn()) * 2;
    // The cursor takes the cell's foreground colour, even while a blinking character there is
    // hidden.
    uint32_t colour = colours[cell[1] & 0x0F];
    for (int y = kCursorFirstRow; y < kGlyphHeight; ++y) {
      uint32_t* out = pixels +
                      (layout.top + machine.CursorRow() * kGlyphHeight + y) * layout.width +
                      layout.left + machine.CursorColumn() * kGlyphWidth;
      std::fill_n(out, kGlyphWidth, colour);
    }
  }
}

// Each byte of pixel memory is a DAC index, so the 256 colours are converted once per call and
// then looked up.
void DrawGraphics(const pc::Machine& machine, const FrameLayout& layout, uint32_t* pixels) {
  const auto& dac = machine.Dac();
  std::array<uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) {
    colours[i] = Argb(Widen({dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}));
  }
  const uint8_t* source = machine.Graphics();
  for (int y = 0; y < pc::kGraphicsHeight; ++y) {
    uint32_t* out = pixels + (layout.top + y) * layout.width + layout.left;
    for (int x = 0; x < pc::kGraphicsWidth; ++x)
      out[x] = colours[source[y * pc::kGraphicsWidth + x]];
  }
}

}  // namespace

// Text mode gives 80 * 8 + 2 * 32 = 704 by 25 * 16 + 2 * 20 = 440 pixels; mode 13h gives 352 by
// 220, half of that each way.
FrameLayout LayoutFor(uint8_t videoMode) {
  if (videoMode == pc::kGraphicsMode) {
    constexpr int kBorderWidth = kTextBorderWidth / 2, kBorderHeight = kTextBorderHeight / 2;
    return {pc::kGraphicsWidth + 2 * kBorderWidth,
            pc::kGraphicsHeight + 2 * kBorderHeight,
            kBorderWidth,
            kBorderHeight,
            pc::kGraphicsWidth,
            pc::kGraphicsHeight};
  }
  constexpr int kPictureWidth = pc::kTextColumns * kGlyphWidth;
  constexpr int kPictureHeight = pc::kTextRows * kGlyphHeight;
  return {kPictureWidth + 2 * kTextBorderWidth,
          kPictureHeight + 2 * kTextBorderHeight,
          kTextBorderWidth,
          kTextBorderHeight,
          kPictureWidth,
          kPictureHeight};
}

void RenderFrame(const pc::Machine& machine, std::vector<uint32_t>& argb, int& width, int& height,
                 uint8_t borderAtFrameStart) {
  FrameLayout layout = LayoutFor(machine.VideoMode());
  width = layout.width;
  height = layout.height;
  argb.assign(static_cast<size_t>(width) * height, Argb(Widen(machine.BorderRgb())));
  // The raster band: rows from the top for the share of the frame the border showed raster time.
  int bandRows = BandRows(RasterBorderShare(machine, borderAtFrameStart), height);
  // A share of 0.1 in a frame of 440 rows makes 44 band rows: 20 in the top border, the other 24
  // visible just at the sides of the picture.
  std::fill_n(argb.begin(), static_cast<size_t>(bandRows) * width, Argb(RasterBandColour(machine)));
  if (machine.VideoMode() == pc::kGraphicsMode) {
    DrawGraphics(machine, layout, argb.data());
  } else {
    DrawText(machine, layout, argb.data());
  }
}

}  // namespace host
