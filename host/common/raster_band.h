#pragma once
// The raster-time band: how long during a frame the border held the raster-time colour, for
// hosts that show it as rows of that colour from the top of the border. Header only, shared by
// the terminal and the pixel frame of the window and the page.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pc/machine.h"

namespace host {

// A colour with 8 bits per component, as terminals and windows take it.
struct Colour24 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour24&) const = default;
};

// The DAC's 6-bit components widened to 8 bits (63 is full intensity).
inline Colour24 Widen(pc::Rgb rgb) {
  auto widen = [](uint8_t v) { return static_cast<uint8_t>((v & 0x3F) * 255 / 63); };
  return {widen(rgb.r), widen(rgb.g), widen(rgb.b)};
}

// What a border (overscan) value looks like in the current mode: a text colour through the
// palette registers in text modes, a DAC entry in mode 13h.
inline pc::Rgb BorderValueRgb(const pc::Machine& machine, uint8_t value) {
  if (machine.VideoMode() != pc::kGraphicsMode) return machine.TextColourRgb(value);
  const auto& dac = machine.Dac();
  return {dac[value * 3], dac[value * 3 + 1], dac[value * 3 + 2]};
}

// The border value that the raster-time display sets while a screen update works. It is
// looked for as a value, not as white: the visualiser's palette makes DAC entry 15 cyan.
inline constexpr uint8_t kRasterBorderValue = 15;

// Share of the frame just ended (0 to 1) during which the border held the raster-time value,
// from the value it had when the frame began and the changes made during it.
inline double RasterBorderShare(const pc::Machine& machine, uint8_t colourAtFrameStart) {
  double share = 0, since = 0;
  uint8_t colour = colourAtFrameStart;
  for (const pc::Machine::BorderChange& change : machine.BorderChanges()) {
    double at = std::clamp(change.frameFraction, since, 1.0);
    if (colour == kRasterBorderValue) share += at - since;
    since = at;
    colour = change.colour;
  }
  if (colour == kRasterBorderValue) share += 1.0 - since;
  return share;
}

// The band's colour: what the raster-time value looks like in the current mode (white in text
// mode, whatever DAC entry 15 holds in mode 13h).
inline Colour24 RasterBandColour(const pc::Machine& machine) {
  return Widen(BorderValueRgb(machine, kRasterBorderValue));
}

// Rows of the band out of the border's rows: in proportion, at least one when the border was
// set at all (a quick screen update still shows).
inline int BandRows(double share, int rows) {
  if (share <= 0 || rows <= 0) return 0;
  return std::clamp(static_cast<int>(std::lround(share * rows)), 1, rows);
}

}  // namespace host
