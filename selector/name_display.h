#pragma once
// A file name as the list shows it: code-page-437 bytes that are safe in text memory, cut
// to a field width with a final "~" when longer.
#include <string>

namespace selector {

// Control bytes (00h-1Fh, 7Fh) and invalid UTF-8 become "?"; ASCII stays; a valid UTF-8
// character outside ASCII becomes its code-page-437 character when there is one, else "?".
// The result is cut to width characters, the last one "~" when the name was longer.
std::string DisplayName(const std::string& name, size_t width);

}  // namespace selector
