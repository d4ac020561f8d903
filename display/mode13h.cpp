#include "display/mode13h.h"

#include <algorithm>
#include <new>

namespace display {

Mode13h::Mode13h(pc::Machine& machine) : machine_(machine) {}

void Mode13h::Initialise(std::ostream& standardOutput) {
  for (int y = 0; y < pc::kGraphicsHeight; ++y) {
    rowOffset_[y] = static_cast<uint16_t>(y * pc::kGraphicsWidth);
  }
  drawToFrame_ = false;
  frameAllocated_ = false;
  offscreenFrame_.reset();
  // "\xE2\x96\xA0" is the black square, code page 437's FEh, in UTF-8.
  standardOutput << "\xE2\x96\xA0 Mode13h Unit by Vexel/TiNFOiL ORCHARDS\n";
}

void Mode13h::SetVideoMode(uint8_t mode) {
  machine_.SetVideoMode(mode);
}

uint8_t* Mode13h::DrawTarget() {
  return drawToFrame_ ? offscreenFrame_.get() : machine_.Graphics();
}

void Mode13h::FillTarget(uint8_t colour) {
  std::fill_n(DrawTarget(), pc::kGraphicsBytes, colour);
}

void Mode13h::PutPixel(int16_t x, int16_t y, uint8_t colour) {
  // The callers keep their shapes inside the screen; anything else would write past it.
  if (x < 0 || x >= pc::kGraphicsWidth || y < 0 || y >= pc::kGraphicsHeight) return;
  DrawTarget()[rowOffset_[y] + x] = colour;
}

void Mode13h::DrawCircle(int16_t xc, int16_t yc, int16_t r, uint8_t colour) {
  // All in 16 bits as the original arithmetic; the visualiser relies on r <= 0 plotting the
  // four points at distance 1 - r once.
  auto add = [](int a, int b) { return static_cast<int16_t>(a + b); };
  int16_t d = add(r, -1);
  int16_t x = 0;
  int16_t y = r;
  do {
    if (d < 0) {
      y = add(y, -1);
      d = add(d, 2 * y);
    }
    PutPixel(add(xc, x), add(yc, y), colour);
    PutPixel(add(xc, -x), add(yc, y), colour);
    PutPixel(add(xc, x), add(yc, -y), colour);
    PutPixel(add(xc, -x), add(yc, -y), colour);
    PutPixel(add(xc, y), add(yc, x), colour);
    PutPixel(add(xc, -y), add(yc, x), colour);
    PutPixel(add(xc, y), add(yc, -x), colour);
    PutPixel(add(xc, -y), add(yc, -x), colour);
    d = add(d, -2 * x - 1);
    x = add(x, 1);
  } while (x <= y);
}

void Mode13h::SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  machine_.Out(pc::kDacWriteIndexPort, index);
  machine_.Out(pc::kDacDataPort, red);
  machine_.Out(pc::kDacDataPort, green);
  machine_.Out(pc::kDacDataPort, blue);
}

bool Mode13h::AllocFrame() {
  if (frameAllocated_) return true;
  offscreenFrame_.reset(new (std::nothrow) uint8_t[pc::kGraphicsBytes]);
  if (!offscreenFrame_) return false;
  std::fill_n(offscreenFrame_.get(), pc::kGraphicsBytes, uint8_t{0});
  frameAllocated_ = true;
  return true;
}

void Mode13h::FreeFrame() {
  if (!frameAllocated_) return;
  // The target never points at freed memory.
  drawToFrame_ = false;
  offscreenFrame_.reset();
  frameAllocated_ = false;
}

void Mode13h::SwapTarget() {
  if (!frameAllocated_) return;
  drawToFrame_ = !drawToFrame_;
}

}  // namespace display
