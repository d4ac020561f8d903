#include "display/text_screen.h"

namespace display {

void TextScreen::WriteAt(const std::string& text, uint8_t column, uint8_t row, uint8_t attribute) {
  uint8_t* memory = machine_.Segment(TextSegment);
  // The text buffer is 32 KB as on the adapter, so a write that runs off row 24 stays in it.
  size_t offset = static_cast<size_t>(row) * 160 + static_cast<size_t>(column) * 2;
  for (char c : text) {
    if (offset + 1 >= 0x8000) break;
    memory[offset] = static_cast<uint8_t>(c);
    memory[offset + 1] = attribute;
    offset += 2;
  }
}

void TextScreen::SetBorderColor(uint8_t colour) {
  machine_.Out(pc::kAttributePort, pc::kOverscanRegister | pc::kAttributeVideoOn);
  machine_.Out(pc::kAttributePort, colour);
}

}  // namespace display
