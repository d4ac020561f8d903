#pragma once
// The songs that command-line words name: a DOS mask expands to its matches, a plain name
// stands for itself.
#include <string>
#include <vector>

namespace render {

// The matches of a mask ("*" or "?" in it) in name order; a name without wildcards as it is.
std::vector<std::string> ExpandMask(const std::string& mask);

}  // namespace render
