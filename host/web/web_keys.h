#pragma once
// Browser key presses (the DOM's KeyboardEvent) as PC key events, the same ones the window
// host gives for the same keys.
#include <optional>
#include <string_view>

#include "pc/keyboard.h"

namespace host {

// What the page reports of one key press: the physical key ("KeyA", "F1", "Numpad8"), the
// character or key name it produces ("a", "é", "ArrowUp"), and the modifiers held.
struct DomKey {
  std::string_view code;
  std::string_view key;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;  // left Alt; AltGr counts as typing a character
  bool numLock = true;
};

// The key event for a press, or nothing for keys the PC keyboard does not have (and for
// modifiers alone). The page lets the browser act on the presses that give nothing.
std::optional<pc::KeyEvent> DomKeyEvent(const DomKey& key);

}  // namespace host
