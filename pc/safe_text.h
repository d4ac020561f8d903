#pragma once
// Outside text (file names, arguments) on their way to a terminal: nothing in them may act as
// a control sequence.
#include <string>
#include <string_view>

namespace pc {

// Whether the character acts on the text around it rather than showing: a control character
// (C0, DEL, C1) or a bidirectional control, which would reorder what follows on the line
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool IsControlCharacter(char32_t c);

// The text with every control character (as above) and every byte that is not part of valid
// UTF-8 replaced by "?".
std::string SafeForTerminal(std::string_view text);

}  // namespace pc
