#pragma once
// SDL keyboard events as PC key events, the same ones the terminal gives.
#include <SDL.h>

#include <optional>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host {

// A key press: the keys without a character (F1-F12, arrows, editing keys), Esc, Enter, Tab,
// Backspace, and character keys held with Ctrl or Alt. Plain characters come as text.
std::optional<pc::KeyEvent> KeyDownEvent(const SDL_Keysym& key);
// Typed text (UTF-8) as character keys; what code page 437 cannot show is dropped.
std::vector<pc::KeyEvent> TextInputEvents(std::string_view utf8);

}  // namespace host
