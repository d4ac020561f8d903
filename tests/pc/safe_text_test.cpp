#include "pc/safe_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeForTerminal, ReplacesControlsAndBrokenUtf8) {
  struct Case {
    std::string text;
    std::string safe;
  } cases[] = {
      {"SONG.HSC", "SONG.HSC"},
      {"caf\xC3\xA9.hsc", "caf\xC3\xA9.hsc"},        // valid UTF-8 stays
      {"\x1b]0;owned\x07x.hsc", "?]0;owned?x.hsc"},  // a title-setting sequence
      {"a\x1b[2Jb", "a?[2Jb"},                       // clear screen
      {"tab\there", "tab?here"},                     // C0
      {"del\x7f", "del?"},                           // DEL
      {"c1 \xC2\x9B"
       "31m",
       "c1 ?31m"},  // C1 CSI as UTF-8
      {"raw \x9B"
       "31m",
       "raw ?31m"},                                 // C1 CSI as a lone byte
      {"cut \xE2\x94", "cut ??"},                   // a character cut short
      {"overlong \xC0\xAF", "overlong ??"},         // overlong "/"
      {"surrogate \xED\xA0\x80", "surrogate ???"},  //
      {"new\nline\r", "new?line?"},                 //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::SafeForTerminal(c.text), c.safe) << c.text;
  }
}

}  // namespace
