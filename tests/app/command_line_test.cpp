/*
 * Checks the upper-casing helper and the command-line parser. The parser test is one table whose
 * rows pair arguments with expected results, and a single loop runs them against a small set of
 * paths, passed in as a callback, that stands for the file system. A label built from the
 * arguments tells which row failed.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using app::EarlyExit;

TEST(UpCaseStr, RaisesOnlyAsciiLowerCaseLetters) {
  EXPECT_EQ(app::UpCaseStr("abz/Q?x"), "ABZ/Q?X");
  // In ASCII { follows z and ` precedes a, so a range one too wide would change them; the two
  // bytes above 7Fh must also stay.
  EXPECT_EQ(app::UpCaseStr("\x81\xE4{`"), "\x81\xE4{`");
  EXPECT_EQ(app::UpCaseStr(""), "");
}

TEST(ParseCommandLine, ReadsOptionsModesAndFileArguments) {
  struct Case {
    std::vector<std::string> arguments;
    bool rasterTime, noEqualizers, selectOnKey;
    // Unknown options count, and so does the one that sets the exit: /R, a.hsc, /? gives 2. /D
    // before /? gives 1, as nothing after the first exit option counts.
    uint16_t optionCount;
    EarlyExit exit;
    std::vector<std::string> files;
  } cases[] = {
      {{}, false, false, true, 0, EarlyExit::kNone, {}},
      {{"/R"}, true, false, true, 1, EarlyExit::kNone, {}},
      {{"/r"}, true, false, true, 1, EarlyExit::kNone, {}},
      {{"/Rx"}, true, false, true, 1, EarlyExit::kNone, {}},
      {{"/q", "/r"}, false, true, true, 2, EarlyExit::kNone, {}},
      {{"/Quiet"}, false, true, true, 1, EarlyExit::kNone, {}},
      {{"/X"}, false, false, true, 1, EarlyExit::kNone, {}},
      {{"/"}, false, false, true, 1, EarlyExit::kNone, {}},
      {{"//R"}, false, false, true, 1, EarlyExit::kNone, {}},
      {{"x"}, false, false, true, 0, EarlyExit::kNone, {"x"}},
      {{"-R"}, false, false, true, 0, EarlyExit::kNone, {"-R"}},
      {{"a*.hsc", "/R"}, true, false, false, 1, EarlyExit::kNone, {"a*.hsc"}},
      {{"song?.hsc"}, false, false, false, 0, EarlyExit::kNone, {"song?.hsc"}},
      {{"one.hsc", "two.hsc"}, false, false, true, 0, EarlyExit::kNone, {"one.hsc", "two.hsc"}},
      {{"/D", "/?"}, false, false, true, 1, EarlyExit::kDedication, {}},
      {{"/?", "/D"}, false, false, true, 1, EarlyExit::kUsage, {}},
      {{"/d"}, false, false, true, 1, EarlyExit::kDedication, {}},
      {{"/R", "a.hsc", "/?"}, true, false, true, 2, EarlyExit::kUsage, {"a.hsc"}},
      {{"/home/u/a.hsc"}, false, false, true, 0, EarlyExit::kNone, {"/home/u/a.hsc"}},
      {{"/music/*.hsc", "/Q"}, false, true, false, 1, EarlyExit::kNone, {"/music/*.hsc"}},
      {{"/tmp"}, false, false, true, 0, EarlyExit::kNone, {"/tmp"}},  // names a directory
  };
  // The set holds / but its row expects an option, and lacks /home/u/a.hsc but its row expects a
  // file, so existence alone does not decide how a leading slash is read.
  const std::set<std::string> existing = {"/tmp", "/"};
  auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += a + " ";
    const app::CommandLine line = app::ParseCommandLine(c.arguments, exists);
    EXPECT_EQ(line.options.RasterTime, c.rasterTime) << label;
    EXPECT_EQ(line.options.NoEqualizers, c.noEqualizers) << label;
    EXPECT_EQ(line.options.SelectOnKey, c.selectOnKey) << label;
    EXPECT_EQ(line.OptionCount, c.optionCount) << label;
    EXPECT_EQ(line.earlyExit, c.exit) << label;
    EXPECT_EQ(line.fileArguments, c.files) << label;
    // Selector mode is expected exactly when no file argument was found, even in rows with an
    // early exit.
    EXPECT_EQ(line.SelectorMode(), c.files.empty()) << label;
  }
}

}  // namespace
