/*
 * Converts a name in one pass from UTF-8 to one screen byte per character and cuts it afterwards,
 * so the width counts characters shown and not bytes on disk.
 */
#include "selector/name_display.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/cp437.h"
#include "pc/utf8.h"

namespace selector {

namespace {

constexpr char kUnshowable = '?';
constexpr char kCutMark = '~';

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
    pc::Utf8Step step = pc::DecodeUtf8(std::string_view(name).substr(i));
    if (step.kind != pc::Utf8Step::Kind::kComplete) {
      shown += kUnshowable;
      // Skipping a single byte lets decoding resume at the next valid character.
      ++i;
    } else {
      std::optional<uint8_t> code = pc::UnicodeToCp437(step.codePoint);
      shown += code ? static_cast<char>(*code) : kUnshowable;
      i += step.length;
    }
  }
  if (shown.size() > width) {
    // Without this, width - 1 would wrap to a huge size.
    if (width == 0) return {};
    shown.resize(width - 1);
    shown += kCutMark;
  }
  return shown;
}

}  // namespace selector
