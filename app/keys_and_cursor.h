#pragma once
// Small keyboard and cursor operations that the screens and the playback loop share.
#include <cstdint>

#include "console/console.h"

namespace app {

// Discards every waiting key, the scan code of an extended key included.
void FlushKeys(console::Console& console);
// Waits, frame by frame, until a key is waiting; the key stays in the buffer.
void WaitForKey(console::Console& console);
// Reads one key as a 16-bit code: the character in the low byte, or for an extended key 0
// there and the scan code in the high byte.
uint16_t ReadKeyCode(console::Console& console);

// The text cursor, through the video BIOS cursor shape.
void HideCursor(pc::Machine& machine);
void ShowCursor(pc::Machine& machine);

}  // namespace app
