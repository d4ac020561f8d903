#pragma once
// Long options that the chosen mode of a run cannot honour. They are refused, never ignored.
#include <string>

#include "entry/long_options.h"

namespace app {

// A message naming the option and the mode, or an empty text when every option given has a
// meaning in the mode.
std::string RefusedOption(const LongOptions& options);

}  // namespace app
