#include "selector/name_display.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "pc/cp437.h"

namespace selector {

namespace {

constexpr char kUnshowable = '?';
constexpr char kCutMark = '~';

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is not valid
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t& codePoint) {
  auto lead = static_cast<uint8_t>(text[i]);
  size_t length = 0;
  uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

// Code points of the upper half of code page 437, sorted, with their codes.
using Cp437Table = std::array<std::pair<uint32_t, uint8_t>, 128>;

Cp437Table BuildUpperHalf() {
  Cp437Table table{};
  for (int code = 0x80; code <= 0xFF; ++code) {
    std::string glyph = pc::Cp437ToUtf8(static_cast<uint8_t>(code));
    uint32_t codePoint = 0;
    if (glyph.empty() || DecodeUtf8(glyph, 0, codePoint) == 0) codePoint = 0;
    table[static_cast<size_t>(code - 0x80)] = {codePoint, static_cast<uint8_t>(code)};
  }
  std::sort(table.begin(), table.end());
  return table;
}

char ToCp437(uint32_t codePoint) {
  static const Cp437Table kUpperHalf = BuildUpperHalf();
  auto it = std::lower_bound(kUpperHalf.begin(), kUpperHalf.end(),
                             std::pair<uint32_t, uint8_t>{codePoint, 0});
  if (it == kUpperHalf.end() || it->first != codePoint || codePoint == 0) return kUnshowable;
  return static_cast<char>(it->second);
}

}  // namespace

std::string DisplayName(const std::string& name, size_t width) {
  std::string shown;
  for (size_t i = 0; i < name.size();) {
    auto byte = static_cast<uint8_t>(name[i]);
    if (byte < 0x80) {
      shown += (byte < 0x20 || byte == 0x7F) ? kUnshowable : static_cast<char>(byte);
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    size_t length = DecodeUtf8(name, i, codePoint);
    if (length == 0) {
      shown += kUnshowable;
      ++i;
    } else {
      shown += ToCp437(codePoint);
      i += length;
    }
  }
  if (shown.size() > width) {
    if (width == 0) return {};
    shown.resize(width - 1);
    shown += kCutMark;
  }
  return shown;
}

}  // namespace selector
