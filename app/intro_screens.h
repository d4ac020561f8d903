#pragma once
// The screens that frame a run: the start-up screen with the chip check, the farewell screen,
// and the dedication typed onto the player screen's frame.
#include <cstdint>
#include <string>

#include "console/console.h"
#include "display/display_tables.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "replayer/replayer_unit.h"
#include "safety/key_filter.h"

namespace app {

inline constexpr const char* kTitle = "QUAVERTONE V1.1 Vexel/TINFOIL ORCHARDS";

struct ScreenContext {
  console::Console& console;
  display::TextScreen& screen;
  display::DisplayTables& tables;
  display::PlayerScreen& playerScreen;
  replayer::ReplayerUnit& replayer;
  safety::KeyFilter& keyFilter;
};

// Installs the keyboard filter, picks the text segment, fills the display tables and switches
// to 80x25 colour text; writes the title bar and the chip check. Returns the text mode in
// force at the start (SavedTextMode), with the cursor after "Rasterbars ... " on row 4.
// Without a chip it writes "not found !" and ends the program, a failure: the process status
// is 1.
uint8_t StartupScreen(ScreenContext& context);

// The title bar, contact line, freeware notice and thanks over rows 1 to 9 of the screen as
// it is; then the program ends.
[[noreturn]] void FarewellScreen(console::Console& console);

// Types the dedication onto the player screen's frame, waits for a key pressed after the last
// line, puts the start mode (savedTextMode) back and ends the program.
[[noreturn]] void DedicationScreen(ScreenContext& context, uint8_t savedTextMode);

// Types the text centred on the row (counted from 1), each character fading in from dark grey
// through light grey to white on blue over three display frames.
void TypeCentered(display::TextScreen& screen, uint8_t row, const std::string& text);

}  // namespace app
