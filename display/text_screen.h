#pragma once
// Direct writes into text memory, the retrace wait, the border colour and the font.
//
// Columns 0-79 and rows 0-24, counted from 0.
#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace display {

class TextScreen {
 public:
  explicit TextScreen(pc::Machine& machine) : machine_(machine) {}

  // The segment that WriteAt writes into; chosen once at start-up from the BIOS video mode.
  uint16_t TextSegment = pc::kColourTextSegment;

  // Writes the text into consecutive cells from (column, row), each with the attribute. No
  // clipping: past column 79 it goes on at column 0 of the next row.
  void WriteAt(const std::string& text, uint8_t column, uint8_t row, uint8_t attribute);
  // Returns when the next vertical retrace ends (one display frame).
  void WaitRetrace() { machine_.WaitRetrace(); }
  // The overscan colour, through the attribute controller (index 31h, then the colour).
  void SetBorderColor(uint8_t colour);
  // Makes the 256 glyphs of 16 bytes the shapes of the current text mode.
  void LoadFont(const uint8_t* font) { machine_.LoadFont(font, 16, 256, 0); }

  pc::Machine& Machine() { return machine_; }

 private:
  pc::Machine& machine_;
};

}  // namespace display
