#include "host/web/web_keys.h"

#include "host/common/pc_key_events.h"
#include "pc/cp437.h"
#include "pc/utf8.h"

namespace host {

namespace {

struct NamedScan {
  std::string_view code;
  uint8_t scan;
};

// Keys without a character, by their physical key. F1-F10 follow one another.
constexpr NamedScan kExtendedKeys[] = {
    {"F11", pc::kScanF11},        {"F12", pc::kScanF12},        {"ArrowUp", pc::kScanUp},
    {"ArrowDown", pc::kScanDown}, {"ArrowLeft", pc::kScanLeft}, {"ArrowRight", pc::kScanRight},
    {"Home", pc::kScanHome},      {"End", pc::kScanEnd},        {"PageUp", pc::kScanPgUp},
    {"PageDown", pc::kScanPgDn},  {"Insert", pc::kScanInsert},  {"Delete", pc::kScanDelete},
};

// The keypad's digits without Num Lock are the cursor and editing keys.
constexpr NamedScan kKeypadKeys[] = {
    {"Numpad8", pc::kScanUp},           {"Numpad2", pc::kScanDown}, {"Numpad4", pc::kScanLeft},
    {"Numpad6", pc::kScanRight},        {"Numpad7", pc::kScanHome}, {"Numpad1", pc::kScanEnd},
    {"Numpad9", pc::kScanPgUp},         {"Numpad3", pc::kScanPgDn}, {"Numpad0", pc::kScanInsert},
    {"NumpadDecimal", pc::kScanDelete},
};

uint8_t ScanOf(std::string_view code, const NamedScan* first, const NamedScan* last) {
  for (const NamedScan* n = first; n != last; ++n) {
    if (n->code == code) return n->scan;
  }
  return 0;
}

uint8_t FunctionKeyScan(std::string_view code) {
  // "F1" to "F10"
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
  int number = 0;
  for (char c : code.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 10 || (code.size() == 3 && code[1] == '0')) return 0;
  return static_cast<uint8_t>(pc::kScanF1 + number - 1);
}

// The one character a key produces, or nothing for key names ("Shift", "Dead").
std::optional<char32_t> SingleCharacter(std::string_view key) {
  pc::Utf8Step step = pc::DecodeUtf8(key);
  if (step.kind != pc::Utf8Step::Kind::kComplete || step.length != key.size()) return std::nullopt;
  return step.codePoint;
}

// The unshifted character of a letter or digit key on the US layout ("KeyQ", "Digit2").
std::optional<uint8_t> UsKeyCharacter(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<uint8_t>(code[3] | 0x20);
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
    return static_cast<uint8_t>(code[5]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<pc::KeyEvent> DomKeyEvent(const DomKey& key) {
  uint8_t state = 0;
  if (key.shift) state |= pc::kShiftLeft;
  if (key.ctrl) state |= pc::kShiftCtrl;
  if (key.alt) state |= pc::kShiftAlt;
  uint8_t scan = FunctionKeyScan(key.code);
  if (scan == 0) scan = ScanOf(key.code, std::begin(kExtendedKeys), std::end(kExtendedKeys));
  if (scan == 0 && !key.numLock) {
    scan = ScanOf(key.code, std::begin(kKeypadKeys), std::end(kKeypadKeys));
  }
  if (scan != 0) return ExtendedKey(scan, state);

  if (key.code == "Escape") return NamedKeyEvent(NamedKey::kEsc, state);
  if (key.code == "Enter" || key.code == "NumpadEnter")
    return NamedKeyEvent(NamedKey::kEnter, state);
  if (key.code == "Tab") return NamedKeyEvent(NamedKey::kTab, state);
  if (key.code == "Backspace") return NamedKeyEvent(NamedKey::kBackspace, state);

  std::optional<char32_t> character = SingleCharacter(key.key);
  if (!character) return std::nullopt;
  if (key.ctrl || key.alt) {
    // The key's place on the keyboard counts, not what a layout makes of it with Alt held.
    std::optional<uint8_t> ascii = UsKeyCharacter(key.code);
    if (!ascii && *character < 0x7F) ascii = static_cast<uint8_t>(*character);
    if (!ascii) return std::nullopt;
    return key.ctrl ? CtrlCharacterKey(*ascii) : AltKey(*ascii);
  }
  std::optional<uint8_t> code = pc::UnicodeToCp437(*character);
  if (!code) return std::nullopt;
  return CharacterKey(*code);
}

}  // namespace host
