#pragma once
// The virtual PC's display as terminal cells, and the bytes that bring a terminal from what
// it shows to what it should show. Pure: no terminal is touched here.
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/raster_band.h"
#include "pc/machine.h"

namespace host {

struct TerminalCell {
  const char* glyph = " ";  // UTF-8 of one narrow character, in static storage
  Colour24 foreground;
  Colour24 background;
  bool blink = false;
  bool operator==(const TerminalCell& other) const;
};

// What a terminal shows (or should show): its cells row by row, and its cursor.
struct ScreenState {
  int width = 0, height = 0;
  std::vector<TerminalCell> cells;
  bool cursorVisible = false;
  int cursorColumn = 0, cursorRow = 0;
  const TerminalCell& At(int column, int row) const { return cells[row * width + column]; }
};

struct RenderOptions {
  int width = pc::kTextColumns;  // the terminal's size in cells
  int height = pc::kTextRows;
  bool trueColour = true;          // 24-bit colour; otherwise the 16 ANSI colours
  uint8_t borderAtFrameStart = 0;  // the border value when the frame began (raster band)
};

// The text shown instead of the screen on a terminal smaller than 80 x 25.
std::string EnlargeRequest(int width, int height);

// The glyph that shows a character code: code page 437 as Unicode, and where the program's
// own font is loaded, the nearest Unicode shapes of its special glyphs (lamp, bars, ...).
const char* CellGlyph(uint8_t code, bool programFont);

// What the terminal should show for the machine's display now: the 80 x 25 text screen (or
// the mode 13h picture) centred, the border colour around it with the raster band at the
// top, or the request to enlarge a terminal that is too small.
ScreenState ComposeScreen(const pc::Machine& machine, const RenderOptions& options);

// The bytes that turn a terminal showing `before` into one showing `after`: only changed
// cells are sent. A `before` of another size (or empty) clears the terminal first.
std::string RenderDiff(const ScreenState& before, const ScreenState& after, bool trueColour);

// The text screen as lines of coloured text for the normal terminal after the run: the rows
// down to the last one that holds anything (a character that is not blank, or a background
// that is not black). A cleared screen gives "".
std::string FinalScreenText(const pc::Machine& machine, bool trueColour);

}  // namespace host
