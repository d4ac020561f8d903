/*
 * Walks the text one decoded UTF-8 step at a time, copying what passes and putting a question mark
 * for what does not.
 */
#include "pc/safe_text.h"

#include "pc/utf8.h"

namespace pc {

bool IsControlCharacter(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string SafeForTerminal(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  while (!text.empty()) {
    Utf8Step step = DecodeUtf8(text);
    if (step.kind != Utf8Step::Kind::kComplete || IsControlCharacter(step.codePoint)) {
      safe += '?';
      // A control character goes whole; a bad sequence loses one byte, so valid text right after
      // it is still decoded.
      text.remove_prefix(step.kind == Utf8Step::Kind::kComplete ? step.length : 1);
    } else {
      safe.append(text.substr(0, step.length));
      text.remove_prefix(step.length);
    }
  }
  return safe;
}

}  // namespace pc
