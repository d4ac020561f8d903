#pragma once
// The usage text of option /?.
#include "console/console.h"

namespace app {

// Writes the usage lines from row 3 in the colours in force and ends the program; the title
// bar and the text stay on the screen.
[[noreturn]] void UsageScreen(console::Console& console);

}  // namespace app
