#pragma once
// Outside text (file names, arguments) on their way to a terminal: nothing in them may act as
// a control sequence.
#include <string>
#include <string_view>

namespace pc {

// The text with every control character (C0, DEL, C1) and every byte that is not part of
// valid UTF-8 replaced by "?".
std::string SafeForTerminal(std::string_view text);

}  // namespace pc
