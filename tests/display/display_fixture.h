#pragma once
// The console fixture with the text screen and the player screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/player_screen.h"
#include "display/text_screen.h"
#include "tests/common/console_fixture.h"

namespace display_test {

class DisplayFixture : public qt_test::ConsoleFixture {
 protected:
  uint8_t Char(int column, int row) const { return Byte(column, row, 0); }
  uint8_t Attr(int column, int row) const { return Byte(column, row, 1); }
  // The characters of the cells from (column, row) on, 0-based.
  std::string Text(int column, int row, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(Char(column + i, row));
    return text;
  }
  // True when every cell of the run has the attribute.
  bool AllAttr(int column, int row, int length, uint8_t attribute) const {
    for (int i = 0; i < length; ++i) {
      if (Attr(column + i, row) != attribute) return false;
    }
    return true;
  }

  display::TextScreen screen_{machine_};
  display::PlayerScreen playerScreen_{console_, screen_};

 private:
  uint8_t Byte(int column, int row, int which) const {
    return machine_.TextMemory()[(row * 80 + column) * 2 + which];
  }
};

}  // namespace display_test
