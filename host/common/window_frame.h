#pragma once
// The virtual PC's display as pixels: text mode drawn from text memory with the glyphs in
// font RAM (8 x 16 cells), mode 13h from pixel memory through the DAC, each inside the
// border (overscan) colour with the raster band at its top. Pure.
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace host {

// Border around the picture, in frame pixels (text mode; half of it around mode 13h).
inline constexpr int kTextBorderWidth = 32;
inline constexpr int kTextBorderHeight = 20;
inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// Where the picture lies inside the frame, and how large the frame is.
struct FrameLayout {
  int width, height;  // the whole frame
  int left, top;      // the picture's first pixel
  int pictureWidth, pictureHeight;
};
FrameLayout LayoutFor(uint8_t videoMode);

// Draws the frame as 0xAARRGGBB pixels, row by row. borderAtFrameStart: the border value
// when the frame began (for the raster band).
void RenderFrame(const pc::Machine& machine, std::vector<uint32_t>& argb, int& width, int& height,
                 uint8_t borderAtFrameStart);
inline void RenderFrame(const pc::Machine& machine, std::vector<uint32_t>& argb, int& width,
                        int& height) {
  RenderFrame(machine, argb, width, height, machine.Overscan());
}

}  // namespace host
