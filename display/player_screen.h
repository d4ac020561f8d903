#pragma once
// The fixed parts of the full-screen player display: boxes, labels, the idle look of every
// live field, the logo and the banner lines.
#include <cstdint>

#include "console/console.h"
#include "display/text_screen.h"

namespace display {

// Any value other than 0 draws only the frame.
enum class ScreenLayout : uint8_t { kFull = 0, kFrameOnly = 1 };

class PlayerScreen {
 public:
  PlayerScreen(console::Console& console, TextScreen& screen)
      : console_(console), screen_(screen) {}

  // The full layout, or only the outer frame with the logo and banner lines. Leaves the
  // display in 80x25 colour text mode with the program's font loaded.
  void DrawPlayerScreen(ScreenLayout layout);
  // One single-line box, light top and left edges, dark bottom and right edges, blank
  // interior; 0-based cells with left < right and top < bottom.
  void DrawBox(int left, int top, int right, int bottom, uint8_t light, uint8_t dark,
               uint8_t background);

 private:
  void DrawFullLayout();
  void DrawLogoAndBanner();

  console::Console& console_;
  TextScreen& screen_;
};

}  // namespace display
