// Scripted keys are the presses a real keyboard makes: the key filter and the BIOS see the
// same make code and shift state as from a live host.
#include <gtest/gtest.h>

#include "host/headless/headless_host.h"

namespace {

TEST(ScriptedKeys, CarryTheMakeCodeAndShiftStateOfARealKey) {
  struct Case {
    const char* name;
    uint8_t scanCode;
    uint8_t shiftState;
  } cases[] = {
      {"Ctrl-C", 0x2E, pc::kShiftCtrl},
      {"0x1A", 0x2C, pc::kShiftCtrl},  // Ctrl-Z
      {"x", 0x2D, 0},
      {"X", 0x2D, pc::kShiftLeft},
      {"(", 0x0A, pc::kShiftLeft},
      {"Space", 0x39, 0},
      {"Esc", 0x01, 0},
      {"Enter", 0x1C, 0},
      {"Tab", 0x0F, 0},
      {"Backspace", 0x0E, 0},
      {"F1", 0x3B, 0},
      {"Down", 0x50, 0},
  };
  for (const Case& c : cases) {
    const uint16_t code = host::KeyCodeByName(c.name);
    const pc::KeyEvent event = host::ScriptedKeyEvent(code);
    EXPECT_EQ(event.biosCode, code) << c.name;
    EXPECT_EQ(event.scanCode, c.scanCode) << c.name;
    EXPECT_EQ(event.shiftState, c.shiftState) << c.name;
  }
}

}  // namespace
