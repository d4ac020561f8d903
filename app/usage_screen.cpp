/*
 * Puts the cursor at the left edge of row 3, writes its lines from top to bottom, then halts with
 * status 0, so control never returns to the caller.
 */
#include "app/usage_screen.h"

namespace app {

void UsageScreen(console::Console& console) {
  console.GotoXY(1, 3);
  static constexpr const char* kLines[] = {
      "\xFE Usage   : QUAVERTN.EXE <filename> [options]",
      "                                             ",  // wipes "Rasterbars ... "
      "  Options : /R - Show Rastertime",
      "            /Q - Don't show Equalizers",
      "",
      "  Example : QUAVERTN.EXE a*.hsc i*.hsc /R",
      "",
  };
  for (const char* line : kLines) console.WriteLine(line);
  console.Halt(0);
}

}  // namespace app
