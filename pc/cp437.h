#pragma once
// Code page 437, the character set of text memory, as Unicode.
#include <cstdint>

namespace pc {

// The UTF-8 text of the character that code shows with the adapter's built-in font.
const char* Cp437ToUtf8(uint8_t code);

}  // namespace pc
