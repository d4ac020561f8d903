#pragma once
// The 320x200 graphics layer with 256 colours (BIOS video mode 13h): mode set, palette,
// fill, pixels, circles, and an off-screen frame that can be made the drawing target.
#include <cstdint>
#include <memory>
#include <ostream>

#include "pc/machine.h"

namespace display {

class Mode13h {
 public:
  explicit Mode13h(pc::Machine& machine);

  // RowOffset built, DrawTarget := the screen, FrameAllocated := false, banner on the output.
  void Initialise(std::ostream& standardOutput);
  // Video BIOS interrupt 10h, function 00h.
  void SetVideoMode(uint8_t mode);
  // Every byte of the drawing target := colour.
  void FillTarget(uint8_t colour);
  // One byte of the drawing target; coordinates outside 0-319 / 0-199 are ignored.
  void PutPixel(int16_t x, int16_t y, uint8_t colour);
  // Midpoint circle with eight-fold symmetry; r <= 0 gives four pixels at distance 1 - r.
  void DrawCircle(int16_t xc, int16_t yc, int16_t r, uint8_t colour);
  // Through the DAC write-index port 3C8h and the data port 3C9h.
  void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
  // Takes the 64,000-byte frame and zeroes it; false (nothing changes) when memory is short.
  bool AllocFrame();
  void FreeFrame();
  // Toggles the drawing target between the screen and the frame, while one is allocated.
  void SwapTarget();

  // The frame, or nullptr while none is allocated.
  const uint8_t* OffscreenFrame() const { return offscreenFrame_.get(); }
  uint8_t* MutableOffscreenFrame() { return offscreenFrame_.get(); }
  bool FrameAllocated() const { return frameAllocated_; }
  bool DrawingToScreen() const { return !drawToFrame_; }

 private:
  uint8_t* DrawTarget();

  pc::Machine& machine_;
  uint16_t rowOffset_[pc::kGraphicsHeight]{};  // y * 320, so PutPixel never multiplies
  std::unique_ptr<uint8_t[]> offscreenFrame_;
  bool frameAllocated_ = false;
  bool drawToFrame_ = false;
};

}  // namespace display
