#include "app/keys_and_cursor.h"

namespace app {

namespace {
// Video BIOS function 01h: bit 5 of the start line switches the cursor off; lines 6 to 17
// are the program's visible cursor.
constexpr uint8_t kCursorHiddenLine = 0x20;
constexpr uint8_t kCursorShownStart = 0x06;
constexpr uint8_t kCursorShownEnd = 0x11;
}  // namespace

void FlushKeys(console::Console& console) {
  while (console.KeyPressed()) {
    if (console.ReadKey() == 0) console.ReadKey();
  }
}

void WaitForKey(console::Console& console) {
  while (!console.KeyPressed()) console.Machine().WaitRetrace();
}

uint16_t ReadKeyCode(console::Console& console) {
  uint8_t character = console.ReadKey();
  if (character != 0) return character;
  return static_cast<uint16_t>(console.ReadKey() << 8);
}

void HideCursor(pc::Machine& machine) {
  machine.SetCursorShape(kCursorHiddenLine, kCursorHiddenLine);
}

void ShowCursor(pc::Machine& machine) {
  machine.SetCursorShape(kCursorShownStart, kCursorShownEnd);
}

}  // namespace app
