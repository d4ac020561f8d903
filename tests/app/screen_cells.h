#pragma once
// Reading the text screen in tests: rows and cells counted from 1, as code-page-437 bytes.
#include <string>

#include "pc/machine.h"

namespace app_test {

inline std::string Row(const pc::Machine& machine, int row) {
  std::string text;
  const uint8_t* cells = machine.TextMemory() + (row - 1) * pc::kTextColumns * 2;
  for (int c = 0; c < pc::kTextColumns; ++c) text += static_cast<char>(cells[c * 2]);
  return text;
}

inline std::string Cells(const pc::Machine& machine, int column, int row, size_t count) {
  return Row(machine, row).substr(static_cast<size_t>(column - 1), count);
}

inline uint8_t AttributeAt(const pc::Machine& machine, int column, int row) {
  return machine.TextMemory()[((row - 1) * pc::kTextColumns + column - 1) * 2 + 1];
}

}  // namespace app_test
