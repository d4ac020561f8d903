/*
 * Types texts of several lengths onto the bottom row and checks their place, colour and duration.
 * The expected start column works out as (80 - length) / 2, but at least 1, so 13 characters begin
 * at column 33.
 */
#include <gtest/gtest.h>

#include "app/intro_screens.h"
#include "host/headless/headless_host.h"

namespace {

TEST(TypeCentered, CentresTheTextAndTakesThreeFramesPerCharacter) {
  struct Case {
    std::string text;
    int firstColumn;  // counted from 1; 0 = nothing shown
  } cases[] = {
      {"", 0},
      {"Thirteen-char", 33},
      {std::string(64, 'x'), 8},
      {std::string(79, 'y'), 1},  // would start before the first column
      {std::string(80, 'z'), 1},
  };
  for (const Case& c : cases) {
    pc::Machine machine;
    host::HeadlessHost host(machine);
    display::TextScreen screen(machine);
    app::TypeCentered(screen, 25, c.text);
    EXPECT_EQ(machine.FrameCount(), 3 * c.text.size()) << c.text.size();
    const uint8_t* row = machine.TextMemory() + 24 * pc::kTextColumns * 2;
    std::string shown;
    int firstColumn = 0;
    for (int column = 0; column < pc::kTextColumns; ++column) {
      // Blank cells are skipped, so the collected text can equal the case only because no case
      // contains a space. An empty text leaves firstColumn at 0.
      if (row[column * 2] != ' ' && row[column * 2] != 0) {
        if (shown.empty()) firstColumn = column + 1;
        shown += static_cast<char>(row[column * 2]);
        EXPECT_EQ(row[column * 2 + 1], 0x1F);  // white on blue once typed
      }
    }
    EXPECT_EQ(shown, c.text);
    EXPECT_EQ(firstColumn, c.firstColumn) << c.text.size();
  }
}

}  // namespace
