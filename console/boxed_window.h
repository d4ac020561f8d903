#pragma once
// The look that the program's boxed windows share (the error windows, the file selector):
// borders of 61 cells made of small dots at the ends, white lines and a white title on a
// coloured background, and between them rows on light grey with a white "▌" on the left and
// a dark grey "▐" on the right. Drawn through the console's cursor output.
#include <cstdint>
#include <string>

#include "console/console.h"

namespace console {

inline constexpr int kBoxedWindowCells = 61;

// From (column, row): dot dark grey, dot light grey, linesBefore lines, dot, the title, dot,
// linesAfter lines, dot light grey, dot dark grey.
void DrawWindowBorder(Console& console, int column, int row, uint8_t background, int linesBefore,
                      const std::string& title, int linesAfter);
// "▌" and 59 blanks in white on light grey, then "▐" in dark grey.
void DrawWindowInsideRow(Console& console, int column, int row);

// Where the error windows stand (console columns and rows, counted from 1): rows 10 to 14 from
// column 10, the message on the middle row.
inline constexpr int kErrorWindowLeft = 10;
inline constexpr int kErrorWindowTop = 10;
inline constexpr int kErrorWindowBottom = 14;
inline constexpr int kErrorMessageRow = 12;
// An error window's frame: the title in the middle of a red border at the top and at the
// bottom, three inside rows between.
void DrawErrorWindow(Console& console, const std::string& title);

}  // namespace console
