/*
 * Turns SDL key presses and typed text into PC key events along two paths that together should
 * report a key once. KeyDownEvent looks for keys that give no character, then named keys, then
 * characters held with Ctrl or left Alt, and returns nothing for plain characters. Those come
 * through TextInputEvents, which the window host skips while Ctrl or left Alt is held, so both
 * sides must agree on these modifiers. No state is kept between calls.
 */
#include "host/window/sdl_keys.h"

#include "host/common/pc_key_events.h"
#include "pc/utf8.h"

namespace host {

namespace {

// Both Ctrl keys share one bit, while the Shift keys have one each. Right Alt sets none, so
// characters typed with it as AltGr still arrive as text.
uint8_t ShiftState(uint16_t modifiers) {
  uint8_t state = 0;
  if (modifiers & KMOD_LSHIFT) state |= pc::kShiftLeft;
  if (modifiers & KMOD_RSHIFT) state |= pc::kShiftRight;
  if (modifiers & KMOD_CTRL) state |= pc::kShiftCtrl;
  if (modifiers & KMOD_LALT) state |= pc::kShiftAlt;
  return state;
}

// The keypad's digits without Num Lock are the cursor and editing keys.
uint8_t KeypadScan(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_8:
      return pc::kScanUp;
    case SDL_SCANCODE_KP_2:
      return pc::kScanDown;
    case SDL_SCANCODE_KP_4:
      return pc::kScanLeft;
    case SDL_SCANCODE_KP_6:
      return pc::kScanRight;
    case SDL_SCANCODE_KP_7:
      return pc::kScanHome;
    case SDL_SCANCODE_KP_1:
      return pc::kScanEnd;
    case SDL_SCANCODE_KP_9:
      return pc::kScanPgUp;
    case SDL_SCANCODE_KP_3:
      return pc::kScanPgDn;
    case SDL_SCANCODE_KP_0:
      return pc::kScanInsert;
    case SDL_SCANCODE_KP_PERIOD:
      return pc::kScanDelete;
    default:
      return 0;
  }
}

uint8_t ExtendedScan(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    // F1 to F10 are consecutive in both numberings, so F3 gives kScanF1 + 2; F11 and F12 need
    // their own cases.
    return static_cast<uint8_t>(pc::kScanF1 + (scancode - SDL_SCANCODE_F1));
  }
  switch (scancode) {
    case SDL_SCANCODE_F11:
      return pc::kScanF11;
    case SDL_SCANCODE_F12:
      return pc::kScanF12;
    case SDL_SCANCODE_UP:
      return pc::kScanUp;
    case SDL_SCANCODE_DOWN:
      return pc::kScanDown;
    case SDL_SCANCODE_LEFT:
      return pc::kScanLeft;
    case SDL_SCANCODE_RIGHT:
      return pc::kScanRight;
    case SDL_SCANCODE_HOME:
      return pc::kScanHome;
    case SDL_SCANCODE_END:
      return pc::kScanEnd;
    case SDL_SCANCODE_PAGEUP:
      return pc::kScanPgUp;
    case SDL_SCANCODE_PAGEDOWN:
      return pc::kScanPgDn;
    case SDL_SCANCODE_INSERT:
      return pc::kScanInsert;
    case SDL_SCANCODE_DELETE:
      return pc::kScanDelete;
    default:
      return 0;
  }
}

}  // namespace

std::optional<pc::KeyEvent> KeyDownEvent(const SDL_Keysym& key) {
  uint8_t state = ShiftState(key.mod);
  bool ctrl = (state & pc::kShiftCtrl) != 0, alt = (state & pc::kShiftAlt) != 0;
  if (uint8_t scan = ExtendedScan(key.scancode)) return ExtendedKey(scan, state);
  // With Num Lock on, a keypad digit falls through to the keycode range check, which rejects it,
  // and its digit comes as text.
  if (!(key.mod & KMOD_NUM)) {
    if (uint8_t scan = KeypadScan(key.scancode)) return ExtendedKey(scan, state);
  }
  switch (key.scancode) {
    case SDL_SCANCODE_ESCAPE:
      return NamedKeyEvent(NamedKey::kEsc, state);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return NamedKeyEvent(NamedKey::kEnter, state);
    case SDL_SCANCODE_TAB:
      return NamedKeyEvent(NamedKey::kTab, state);
    case SDL_SCANCODE_BACKSPACE:
      return NamedKeyEvent(NamedKey::kBackspace, state);
    default:
      break;
  }
  // Character keys count here only with Ctrl or Alt; plain ones arrive as text.
  SDL_Keycode sym = key.sym;
  // SDL sets bit 30 in the keycodes of keys without a character, so this drops them along with
  // non-ASCII letters, and the cast below loses nothing.
  if (sym <= 0 || sym >= 0x7F) return std::nullopt;
  auto ascii = static_cast<uint8_t>(sym);
  // Ctrl wins when both are held.
  if (ctrl) return CtrlCharacterKey(ascii);
  if (alt) return AltKey(ascii);
  return std::nullopt;
}

std::vector<pc::KeyEvent> TextInputEvents(std::string_view utf8) {
  std::vector<pc::KeyEvent> events;
  while (!utf8.empty()) {
    pc::Utf8Step step = pc::DecodeUtf8(utf8);
    if (step.kind == pc::Utf8Step::Kind::kComplete) {
      if (std::optional<uint8_t> code = pc::UnicodeToCp437(step.codePoint)) {
        events.push_back(CharacterKey(*code));
      }
      utf8.remove_prefix(step.length);
    } else {
      // Skipping one byte of a malformed or cut-off sequence keeps the loop moving and lets
      // decoding resume at the next byte.
      utf8.remove_prefix(1);
    }
  }
  return events;
}

}  // namespace host
