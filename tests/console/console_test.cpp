/*
 * Checks the text console through the bytes it leaves in the machine's text memory and through its
 * own getters. Every test builds a fresh rig, so cursor, colours and queued keys do not carry
 * over. Output goes in through the console and is read back from memory; keys are queued on the
 * host and come out through ReadKey.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"

namespace {

struct Rig {
  pc::Machine machine;
  pc::Runtime runtime;
  host::HeadlessHost host{machine};
  console::Console console{machine, runtime, {"a.hsc", "/R"}};
  uint8_t Char(int column, int row) {
    // Columns and rows count from 1, as in GotoXY, and a cell is a character byte followed by its
    // attribute: (80, 25) is cell 1999, at byte 3998.
    return machine.TextMemory()[((row - 1) * 80 + column - 1) * 2];
  }
  uint8_t Attr(int column, int row) {
    return machine.TextMemory()[((row - 1) * 80 + column - 1) * 2 + 1];
  }
};

TEST(Console, TextColourAndBackground) {
  struct Case {
    uint8_t background, colour, attribute;
  } cases[] = {{1, 15, 0x1F}, {0, 142, 0x8E}, {7, 14, 0x7E}, {9, 3, 0x13}, {4, 0x8F, 0xCF}};
  // The background keeps three bits, so 9 on the way in becomes 1 and gives 0x13. A colour with
  // bit 7 set keeps it as the blink bit: 0x8F on 4 gives 0xCF.
  for (const Case& c : cases) {
    Rig rig;
    rig.console.TextBackground(c.background);
    rig.console.TextColor(c.colour);
    EXPECT_EQ(rig.console.Attribute(), c.attribute) << int(c.colour) << " on " << int(c.background);
  }
}

TEST(Console, WritingTheLastCellScrollsUnlessTheWindowReachesBelowTheScreen) {
  for (bool extended : {false, true}) {
    Rig rig;
    rig.console.GotoXY(1, 1);
    rig.console.Write("top");
    rig.console.ExtendWindowBelowScreen(extended);
    rig.console.GotoXY(80, 25);
    rig.console.Write("\xD9");
    EXPECT_EQ(rig.Char(80, 25), extended ? 0xD9 : ' ') << extended;
    EXPECT_EQ(rig.Char(1, 1), extended ? 't' : ' ') << extended;
    if (!extended) {
      // The scroll has carried the character up one row, and "top" has left the screen.
      EXPECT_EQ(rig.Char(80, 24), 0xD9);
    }
  }
}

TEST(Console, WritesWrapAndLineBreaksAndClears) {
  Rig rig;
  rig.console.TextBackground(1);
  rig.console.ClrScr();
  EXPECT_EQ(rig.Attr(40, 12), 0x17);  // light grey, the start colour, on blue
  rig.console.GotoXY(79, 3);
  rig.console.Write("abc");
  EXPECT_EQ(rig.Char(80, 3), 'b');
  EXPECT_EQ(rig.Char(1, 4), 'c');
  rig.console.LineBreak();
  EXPECT_EQ(rig.console.WhereX(), 1);
  EXPECT_EQ(rig.console.WhereY(), 5);
  rig.console.WriteNumber(1234);
  EXPECT_EQ(rig.Char(4, 5), '4');
  rig.console.GotoXY(3, 4);
  // Clears from the cursor to the end of the row, so the 'c' in column 1 survives.
  rig.console.ClrEol();
  EXPECT_EQ(rig.Char(1, 4), 'c');
  EXPECT_EQ(rig.Char(3, 4), ' ');
  EXPECT_EQ(rig.console.WhereX(), 3);
}

TEST(Console, TextModeClearsAndPutsTheStartColoursBack) {
  Rig rig;
  rig.console.TextColor(14);
  rig.console.Write("x");
  rig.console.TextMode(pc::kColourTextMode);
  EXPECT_EQ(rig.console.Attribute(), 0x07);
  EXPECT_EQ(rig.Char(1, 1), ' ');
  EXPECT_EQ(rig.console.LastMode(), 3);
}

TEST(Console, ExtendedKeysComeAsZeroThenTheScanCode) {
  Rig rig;
  rig.host.PressAt(0, pc::kKeyF1);
  rig.host.PressAt(0, 'q');
  EXPECT_EQ(rig.console.ReadKey(), 0);
  EXPECT_TRUE(rig.console.KeyPressed());
  EXPECT_EQ(rig.console.ReadKey(), 0x3B);
  EXPECT_EQ(rig.console.ReadKey(), 'q');
  EXPECT_FALSE(rig.console.KeyPressed());
}

TEST(Console, CommandLine) {
  Rig rig;
  EXPECT_EQ(rig.console.ParamCount(), 2);
  EXPECT_EQ(rig.console.ParamStr(1), "a.hsc");
  EXPECT_EQ(rig.console.ParamStr(2), "/R");
  EXPECT_EQ(rig.console.ParamStr(3), "");
  EXPECT_THROW(rig.console.Halt(3), pc::ProgramHalt);
}

}  // namespace
