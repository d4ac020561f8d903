/*
 * Copies text one decoded character at a time; the result never outgrows the input.
 */
#include "pc/safe_text.h"

#include "pc/utf8.h"

namespace pc {

std::string SafeForTerminal(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  while (!text.empty()) {
    Utf8Step step = DecodeUtf8(text);
    bool control = step.codePoint < 0x20 || (step.codePoint >= 0x7F && step.codePoint < 0xA0);
    if (step.kind != Utf8Step::Kind::kComplete || control) {
      safe += '?';
      text.remove_prefix(step.kind == Utf8Step::Kind::kComplete ? step.length : 1);
    } else {
      safe.append(text.substr(0, step.length));
      text.remove_prefix(step.length);
    }
  }
  return safe;
}

}  // namespace pc
