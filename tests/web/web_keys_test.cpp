/*
 * Feeds browser key presses through the conversion to PC key events, one table row per press. A
 * row says whether an event is due at all and, if so, which BIOS code, scan code and shift state
 * it carries. The rows cover plain keys, modifier combinations, the keypad and presses that must
 * give nothing.
 */
#include "host/web/web_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(WebKeys, PagePressesGiveThePcKeys) {
  struct Case {
    const char* name;
    // The physical key comes first, then the text it produced, then flags: the third value is
    // Shift, the fourth Ctrl, the fifth Alt. Shift has no side here, so the rows expect the left
    // one.
    host::DomKey key;
    bool gives;
    // Usually the scan code in the high byte and the character in the low one: 1E61h is key 1Eh
    // with "a" (61h). The high byte can differ from scanCode, as for Alt-1 (78h against 02h) and
    // F11 (85h against 57h), so both are checked.
    uint16_t biosCode;
    uint8_t scanCode, shiftState;
  } cases[] = {
      {"F1", {"F1", "F1"}, true, 0x3B00, 0x3B, 0},
      {"F10", {"F10", "F10"}, true, 0x4400, 0x44, 0},
      {"F11 buffers its own code", {"F11", "F11"}, true, 0x8500, 0x57, 0},
      {"Up", {"ArrowUp", "ArrowUp"}, true, 0x4800, 0x48, 0},
      {"Shift-PgDn", {"PageDown", "PageDown", true}, true, 0x5100, 0x51, pc::kShiftLeft},
      {"End", {"End", "End"}, true, 0x4F00, 0x4F, 0},
      {"Esc", {"Escape", "Escape"}, true, 0x011B, 0x01, 0},
      {"Enter", {"Enter", "Enter"}, true, 0x1C0D, 0x1C, 0},
      {"keypad Enter", {"NumpadEnter", "Enter"}, true, 0x1C0D, 0x1C, 0},
      {"Ctrl-Enter buffers LF",
       {"Enter", "Enter", false, true},
       true,
       0x1C0A,
       0x1C,
       pc::kShiftCtrl},
      {"Shift-Tab", {"Tab", "Tab", true}, true, 0x0F00, 0x0F, pc::kShiftLeft},
      {"Backspace", {"Backspace", "Backspace"}, true, 0x0E08, 0x0E, 0},
      {"plain letter", {"KeyA", "a"}, true, 0x1E61, 0x1E, 0},
      {"shifted letter", {"KeyA", "A", true}, true, 0x1E41, 0x1E, pc::kShiftLeft},
      {"space", {"Space", " "}, true, 0x3920, 0x39, 0},
      {"character outside ASCII", {"Quote", "\xC3\xA9"}, true, 0x0082, 0x00, 0},
      {"Ctrl-C", {"KeyC", "c", false, true}, true, 0x2E03, 0x2E, pc::kShiftCtrl},
      {"Ctrl-Shift-C", {"KeyC", "C", true, true}, true, 0x2E03, 0x2E, pc::kShiftCtrl},
      {"Ctrl-2", {"Digit2", "2", false, true}, true, 0x0300, 0x03, pc::kShiftCtrl},
      {"Alt-X", {"KeyX", "x", false, false, true}, true, 0x2D00, 0x2D, pc::kShiftAlt},
      {"Alt-X where the layout makes a symbol of it",
       {"KeyX", "\xE2\x89\x88", false, false, true},
       true,
       0x2D00,
       0x2D,
       pc::kShiftAlt},
      {"Alt-1", {"Digit1", "1", false, false, true}, true, 0x7800, 0x02, pc::kShiftAlt},
      {"keypad 8 without Num Lock",
       {"Numpad8", "ArrowUp", false, false, false, false},
       true,
       0x4800,
       0x48,
       0},
      {"keypad 8 with Num Lock types the digit", {"Numpad8", "8"}, true, 0x0938, 0x09, 0},
      {"Shift alone", {"ShiftLeft", "Shift", true}, false, 0, 0, 0},
      {"a dead key", {"BracketLeft", "Dead"}, false, 0, 0, 0},
      {"a key the PC lacks", {"AudioVolumeUp", "AudioVolumeUp"}, false, 0, 0, 0},
      {"not quite a function key", {"F13", "F13"}, false, 0, 0, 0},
      {"F01 is no key", {"F01", "F01"}, false, 0, 0, 0},
      {"broken text", {"KeyA", "\xC3"}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<pc::KeyEvent> event = host::DomKeyEvent(c.key);
    // A mismatch stops the whole table here, so later rows are not tried.
    ASSERT_EQ(event.has_value(), c.gives) << c.name;
    // Rows that give no event end here; their zero codes are only fillers.
    if (!event) continue;
    EXPECT_EQ(event->biosCode, c.biosCode) << c.name;
    EXPECT_EQ(event->scanCode, c.scanCode) << c.name;
    EXPECT_EQ(event->shiftState, c.shiftState) << c.name;
  }
}

}  // namespace
