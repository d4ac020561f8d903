#pragma once
// The raster-time band: how long during a frame the border was white, for hosts that show
// it as white rows from the top of the border. Header only, shared by the terminal and the
// window.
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
  if (machine.VideoMode() != 0x13) return machine.TextColourRgb(value);
  const auto& dac = machine.Dac();
  return {dac[value * 3], dac[value * 3 + 1], dac[value * 3 + 2]};
}

// Share of the frame just ended (0 to 1) during which the border showed white, from the
// colour it had when the frame began and the changes made during it.
inline double WhiteBorderShare(const pc::Machine& machine, uint8_t colourAtFrameStart) {
  auto isWhite = [&](uint8_t value) {
    pc::Rgb rgb = BorderValueRgb(machine, value);
    return rgb.r == 63 && rgb.g == 63 && rgb.b == 63;
  };
  double share = 0, since = 0;
  uint8_t colour = colourAtFrameStart;
  for (const pc::Machine::BorderChange& change : machine.BorderChanges()) {
    double at = std::clamp(change.frameFraction, since, 1.0);
    if (isWhite(colour)) share += at - since;
    since = at;
    colour = change.colour;
  }
  if (isWhite(colour)) share += 1.0 - since;
  return share;
}

// Rows of the band out of the border's rows: in proportion, at least one when the border was
// white at all (a quick screen update still shows).
inline int BandRows(double share, int rows) {
  if (share <= 0 || rows <= 0) return 0;
  return std::clamp(static_cast<int>(std::lround(share * rows)), 1, rows);
}

}  // namespace host
