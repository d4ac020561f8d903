#pragma once
// Decoding one UTF-8 character at a time, strictly (no overlongs, no surrogates), for input
// from the outside: the terminal's bytes, the window's text events and file names.
#include <cstdint>
#include <string_view>

namespace pc {

struct Utf8Step {
  enum class Kind { kComplete, kIncomplete, kInvalid };
  Kind kind = Kind::kInvalid;
  char32_t codePoint = 0;
  size_t length = 1;  // bytes taken: the character's, or 1 for an invalid byte
};

// Decodes the character at the start of text. kIncomplete: text ends inside a character that
// is valid so far (more bytes may follow); kInvalid: the first byte cannot start one here.
inline Utf8Step DecodeUtf8(std::string_view text) {
  Utf8Step step;
  if (text.empty()) return {Utf8Step::Kind::kIncomplete, 0, 0};
  auto lead = static_cast<uint8_t>(text[0]);
  size_t need;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) return {Utf8Step::Kind::kComplete, lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return step;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= text.size()) {
      step.kind = Utf8Step::Kind::kIncomplete;
      step.length = i;
      return step;
    }
    auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return step;
    value = (value << 6) | (next & 0x3Fu);
    // Overlong forms, surrogates and values past U+10FFFF show in the second byte already.
    if (i == 1) {
      uint8_t low = 0x80, high = 0xBF;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
      if (next < low || next > high) return step;
    }
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return step;
  return {Utf8Step::Kind::kComplete, value, need};
}

}  // namespace pc
