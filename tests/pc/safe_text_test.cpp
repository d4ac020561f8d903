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
      // Bidirectional controls would show the rest of the line in another order.
      {"evil\xE2\x80\xAEgnp.hsc", "evil?gnp.hsc"},  // U+202E right-to-left override
      {"\xE2\x81\xA6x\xE2\x81\xA9", "?x?"},         // U+2066 .. U+2069 isolates
      {"\xE2\x80\x8Fmark\xD8\x9C", "?mark?"},       // U+200F, U+061C marks
      {"\xE2\x80\x90"
       "dash",
       "\xE2\x80\x90"
       "dash"},  // U+2010 is plain text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::SafeForTerminal(c.text), c.safe) << c.text;
  }
}

}  // namespace
