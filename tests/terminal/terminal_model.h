/*
 * Apply splits the bytes into control sequences, which go to Control, and UTF-8 characters, which
 * go into the grid at the cursor in the current colours. Cursor and colours carry over between
 * calls, so output must be applied in the order it was sent. Shows then compares the grid with a
 * composed screen.
 */
#pragma once
// A small model of a terminal for the tests: applies what the renderer sends (cursor
// positioning, cursor forward, clear, 24-bit colours, text) to a grid of cells.
#include <charconv>
#include <string>
#include <vector>

#include "host/terminal/screen_render.h"

namespace terminal_test {

struct ModelCell {
  std::string glyph = " ";
  host::Colour24 foreground, background;
  bool operator==(const ModelCell&) const = default;
};

class TerminalModel {
 public:
  TerminalModel(int width, int height) : width_(width), cells_(width * height) {}

  // Nothing unfinished is kept between calls, so a sequence or a multi-byte character must arrive
  // whole in one call.
  void Apply(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        // If the bytes end before a final byte, bytes[end] is the string's terminating null, which
        // Control ignores.
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      size_t length = 1;
      auto lead = static_cast<unsigned char>(bytes[i]);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      // Text past the right edge is dropped, not wrapped; without the column test it would spill
      // into the next row's cells.
      if (column_ < width_ && row_ * width_ + column_ < static_cast<int>(cells_.size())) {
        cells_[row_ * width_ + column_] = {bytes.substr(i, length), foreground_, background_};
      }
      ++column_;
      i += length;
    }
  }
  const ModelCell& At(int column, int row) const { return cells_[row * width_ + column]; }
  // The terminal shows the composed screen, cell for cell (foregrounds only where visible).
  bool Shows(const host::ScreenState& screen) const {
    // At checks no bounds, so the screen must not be larger than the model.
    for (int row = 0; row < screen.height; ++row) {
      for (int column = 0; column < screen.width; ++column) {
        const host::TerminalCell& want = screen.At(column, row);
        const ModelCell& have = At(column, row);
        bool blank = std::string(want.glyph) == " " || std::string(want.glyph) == "\xC2\xA0";
        if (have.glyph != want.glyph || !(have.background == want.background) ||
            (!blank && !(have.foreground == want.foreground))) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  static std::vector<int> Numbers(const std::string& parameters) {
    std::vector<int> numbers;
    size_t at = 0;
    // The <= yields a 0 even for an empty string, so Control can read n[0] unchecked; "5;" gives 5
    // and 0.
    while (at <= parameters.size()) {
      size_t end = parameters.find(';', at);
      if (end == std::string::npos) end = parameters.size();
      int value = 0;
      std::from_chars(parameters.data() + at, parameters.data() + end, value);
      numbers.push_back(value);
      at = end + 1;
    }
    return numbers;
  }
  void Control(const std::string& parameters, char final) {
    if (!parameters.empty() && parameters[0] == '?') return;
    std::vector<int> n = Numbers(parameters);
    switch (final) {
      case 'H':
        // Positions count from 1 and a missing or zero one means 1: "3;5" sets row_ 2, column_ 4.
        row_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
        column_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
        break;
      case 'C':
        // The cells passed over keep their old contents.
        column_ += n[0] > 0 ? n[0] : 1;
        break;
      case 'J':
        // Clears the whole grid whatever the parameter, and leaves the cursor where it was.
        for (ModelCell& cell : cells_) cell = {" ", foreground_, background_};
        break;
      case 'm':
        for (size_t i = 0; i < n.size(); ++i) {
          if (n[i] == 0) foreground_ = background_ = {};
          if ((n[i] == 38 || n[i] == 48) && i + 4 < n.size() && n[i + 1] == 2) {
            host::Colour24 colour{static_cast<uint8_t>(n[i + 2]), static_cast<uint8_t>(n[i + 3]),
                                  static_cast<uint8_t>(n[i + 4])};
            (n[i] == 38 ? foreground_ : background_) = colour;
            // Skips the colour's own numbers, so that a red of 0 is not taken for a reset.
            i += 4;
          }
        }
        break;
      default:
        break;
    }
  }

  int width_;
  std::vector<ModelCell> cells_;
  int column_ = 0, row_ = 0;
  host::Colour24 foreground_, background_;
};

}  // namespace terminal_test
