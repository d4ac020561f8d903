#pragma once
// Code page 437, the character set of text memory, as Unicode.
#include <cstdint>
#include <optional>

namespace pc {

// The UTF-8 text of the character that code shows with the adapter's built-in font.
const char* Cp437ToUtf8(uint8_t code);

// The printable code that shows a Unicode character: ASCII 20h-7Eh and the upper half, or
// nothing (so that typed or named text never turns into a control code such as Enter's 0Dh).
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);

}  // namespace pc
