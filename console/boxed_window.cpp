/*
 * Draws the frames of boxed windows cell by cell through the console's cursor. Each row starts
 * with one GotoXY and one background colour, then a run of Put calls that relies on the cursor
 * moving on after each write. The error window stacks two identical borders around blank inside
 * rows and leaves its message to the caller.
 */
#include "console/boxed_window.h"

#include "console/colours.h"

namespace console {

namespace {

using namespace console::colours;
constexpr char kSmallDot = '\xF9';
constexpr char kLine = '\xC4';
constexpr char kLeftHalfBlock = '\xDD';
constexpr char kRightHalfBlock = '\xDE';

// Changes the foreground only, so the background set before a run of calls holds for the whole
// row.
void Put(Console& console, uint8_t colour, const std::string& text) {
  console.TextColor(colour);
  console.Write(text);
}

}  // namespace

void DrawWindowBorder(Console& console, int column, int row, uint8_t background, int linesBefore,
                      const std::string& title, int linesAfter) {
  const std::string dot(1, kSmallDot);
  console.GotoXY(column, row);
  console.TextBackground(background);
  Put(console, kDarkGrey, dot);
  Put(console, kLightGrey, dot);
  // The count must not be negative: the cast to size_t would turn it into a huge length.
  Put(console, kWhite, std::string(static_cast<size_t>(linesBefore), kLine));
  Put(console, kLightGrey, dot);
  Put(console, kWhite, title);
  Put(console, kLightGrey, dot);
  Put(console, kWhite, std::string(static_cast<size_t>(linesAfter), kLine));
  Put(console, kLightGrey, dot);
  Put(console, kDarkGrey, dot);
}

void DrawWindowInsideRow(Console& console, int column, int row) {
  console.GotoXY(column, row);
  console.TextBackground(kLightGrey);
  Put(console, kWhite, kLeftHalfBlock + std::string(kBoxedWindowCells - 2, ' '));
  Put(console, kDarkGrey, std::string(1, kRightHalfBlock));
}

void DrawErrorWindow(Console& console, const std::string& title) {
  // The lines on each side fill the border to the window's width around the title and dots.
  const int lines = (kBoxedWindowCells - 6 - static_cast<int>(title.size())) / 2;
  // A 7-character title gives (61 - 6 - 7) / 2 = 24 lines a side, and 24 + 24 + 7 + 6 dots = 61
  // cells.
  DrawWindowBorder(console, kErrorWindowLeft, kErrorWindowTop, kRed, lines, title, lines);
  // Rows 11 to 13; both border rows are left out.
  for (int row = kErrorWindowTop + 1; row < kErrorWindowBottom; ++row) {
    DrawWindowInsideRow(console, kErrorWindowLeft, row);
  }
  DrawWindowBorder(console, kErrorWindowLeft, kErrorWindowBottom, kRed, lines, title, lines);
}

}  // namespace console
