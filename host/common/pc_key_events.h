#pragma once
// The key events of a PC keyboard (US layout) for the keys that live hosts can tell: what the
// keyboard controller reports (make code), the BIOS shift bits and the code the BIOS buffers.
// Header only, so that the terminal, the window, the page and the headless host build the
// same events.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "pc/utf8.h"

namespace host {

// Where an ASCII character sits on the US keyboard: its key's make code and whether Shift
// is held for it. scanCode 0 for characters without a key.
struct KeyPosition {
  uint8_t scanCode = 0;
  bool shifted = false;
};

inline KeyPosition AsciiKeyPosition(uint8_t ascii) {
  // The rows of the US layout, unshifted and shifted, with the make code of their first key.
  struct Row {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
  };
  static constexpr Row kRows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  if (ascii == ' ') return {0x39, false};
  if (ascii == 0 || ascii >= 0x7F) return {};
  for (const Row& row : kRows) {
    if (const char* at = std::strchr(row.plain, ascii)) {
      return {static_cast<uint8_t>(row.firstScan + (at - row.plain)), false};
    }
    if (const char* at = std::strchr(row.shifted, ascii)) {
      return {static_cast<uint8_t>(row.firstScan + (at - row.shifted)), true};
    }
  }
  return {};
}

inline pc::KeyEvent MakeKeyEvent(uint8_t scanCode, uint8_t character, uint8_t shiftState) {
  pc::KeyEvent event;
  event.scanCode = scanCode;
  event.shiftState = shiftState;
  event.biosCode = static_cast<uint16_t>(character | scanCode << 8);
  return event;
}

// A typed character (a code-page-437 code): ASCII on its key, other codes as the BIOS enters
// them from the Alt keypad (scan code 0 in the buffer).
inline pc::KeyEvent CharacterKey(uint8_t code) {
  KeyPosition at = AsciiKeyPosition(code);
  return MakeKeyEvent(at.scanCode, code, at.shifted ? pc::kShiftLeft : 0);
}

// A key without a character: F1-F12, arrows, Home, End, PgUp, PgDn, Insert, Delete.
inline pc::KeyEvent ExtendedKey(uint8_t scanCode, uint8_t shiftState = 0) {
  uint8_t buffered = scanCode;
  // Quirk of the enhanced keyboard BIOS: F11 and F12 buffer codes of their own.
  if (scanCode == pc::kScanF11) buffered = 0x85;
  if (scanCode == pc::kScanF12) buffered = 0x86;
  pc::KeyEvent event = MakeKeyEvent(scanCode, 0, shiftState);
  event.biosCode = static_cast<uint16_t>(buffered << 8);
  return event;
}

// The keys with a character of their own: Esc, Enter, Tab, Backspace.
inline pc::KeyEvent EscKey() {
  return MakeKeyEvent(pc::kScanEsc, 0x1B, 0);
}
inline pc::KeyEvent EnterKey() {
  return MakeKeyEvent(pc::kScanEnter, 0x0D, 0);
}
inline pc::KeyEvent TabKey() {
  return MakeKeyEvent(pc::kScanTab, 0x09, 0);
}
inline pc::KeyEvent BackspaceKey() {
  return MakeKeyEvent(pc::kScanBackspace, 0x08, 0);
}

enum class NamedKey { kEsc, kEnter, kTab, kBackspace };

// One of those keys pressed with the given shift state. The BIOS buffers codes of their own
// for Ctrl-Enter (LF), Shift-Tab (0F00h) and Ctrl-Backspace (DEL).
inline pc::KeyEvent NamedKeyEvent(NamedKey key, uint8_t shiftState) {
  const bool ctrl = (shiftState & pc::kShiftCtrl) != 0;
  const bool shift = (shiftState & (pc::kShiftLeft | pc::kShiftRight)) != 0;
  pc::KeyEvent event;
  switch (key) {
    case NamedKey::kEsc:
      event = EscKey();
      break;
    case NamedKey::kEnter:
      event = EnterKey();
      if (ctrl) event.biosCode = 0x1C0A;
      break;
    case NamedKey::kTab:
      event = TabKey();
      if (shift) event.biosCode = 0x0F00;
      break;
    case NamedKey::kBackspace:
      event = BackspaceKey();
      if (ctrl) event.biosCode = 0x0E7F;
      break;
  }
  event.shiftState = shiftState;
  return event;
}

// A control character 00h-1Fh typed with Ctrl held: Ctrl-A..Ctrl-Z on the letter keys,
// Ctrl-2 (NUL, buffered as 0300h), Ctrl-[ \ ] 6 -.
inline std::optional<pc::KeyEvent> ControlKey(uint8_t control) {
  if (control == 0) return MakeKeyEvent(pc::kScanTwo, 0, pc::kShiftCtrl);  // 0300h
  if (control >= 0x20) return std::nullopt;
  // The key whose character, with bit 6 set, names the control character ('C' for 03h).
  uint8_t named = static_cast<uint8_t>(control | 0x40);
  if (named >= 'A' && named <= 'Z') named = static_cast<uint8_t>(named | 0x20);
  if (named == '^') named = '6';
  if (named == '_') named = '-';
  KeyPosition at = AsciiKeyPosition(named);
  if (at.scanCode == 0) return std::nullopt;
  return MakeKeyEvent(at.scanCode, control, pc::kShiftCtrl);
}

// A character key (its unshifted ASCII character) pressed with Ctrl held: Ctrl-A..Ctrl-Z,
// Ctrl-2 and Ctrl-[ \\ ] 6 -; nothing for the keys without a control character.
inline std::optional<pc::KeyEvent> CtrlCharacterKey(uint8_t ascii) {
  if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<uint8_t>(ascii | 0x20);
  if (ascii == '2') return ControlKey(0);
  if (ascii >= 'a' && ascii <= 'z') return ControlKey(static_cast<uint8_t>(ascii & 0x1F));
  static constexpr char kControlKeys[] = "[\\]6-";
  static constexpr uint8_t kControls[] = {0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  for (int i = 0; i < 5; ++i) {
    if (ascii == static_cast<uint8_t>(kControlKeys[i])) return ControlKey(kControls[i]);
  }
  return std::nullopt;
}

// A character key with Alt held: the BIOS buffers the scan code alone (Alt-X is 2D00h; the
// digit row and - = have codes of their own, Alt-1 is 7800h).
inline std::optional<pc::KeyEvent> AltKey(uint8_t ascii) {
  if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<uint8_t>(ascii | 0x20);
  KeyPosition at = AsciiKeyPosition(ascii);
  if (at.scanCode == 0 || at.scanCode == 0x39) return std::nullopt;
  uint8_t buffered = at.scanCode;
  if (at.scanCode >= 0x02 && at.scanCode <= 0x0D)
    buffered = static_cast<uint8_t>(at.scanCode + 0x76);
  pc::KeyEvent event = MakeKeyEvent(at.scanCode, 0, pc::kShiftAlt);
  event.biosCode = static_cast<uint16_t>(buffered << 8);
  return event;
}

}  // namespace host
