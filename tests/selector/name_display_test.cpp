#include "selector/name_display.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayName, ShowsSafeCodePage437Text) {
  struct Case {
    const char* name;
    size_t width;
    const char* shown;
  } cases[] = {
      {"TUNE.HSC", 14, "TUNE.HSC"},
      {"EXACTLY14CHARS", 14, "EXACTLY14CHARS"},
      {"FIFTEEN_CHARS.X", 14, "FIFTEEN_CHARS~"},
      {"\x1b]0;title\x07", 14, "?]0;title?"},  // a terminal sequence is only text
      {"tab\there\x7F", 14, "tab?here?"},
      {"\xC3\xA9\xC3\xBC", 14, "\x82\x81"},                  // é ü
      {"\xE2\x96\x88", 14, "\xDB"},                          // full block
      {"\xE6\x97\xA5", 14, "?"},                             // no CP437 character
      {"\xC3", 14, "?"},                                     // cut sequence
      {"\xC0\xAF", 14, "??"},                                // overlong "/"
      {"\xED\xA0\x80", 14, "???"},                           // surrogate
      {"\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80", 2, "\xC4~"},  // cut counts shown cells
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selector::DisplayName(c.name, c.width), c.shown) << c.name;
  }
}

}  // namespace
