// Every long option in every mode: taken, or refused with a line that names the option and
// the mode.
#include "entry/option_modes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using entry::RunMode;

// The words that choose each mode, in RunMode's order; the letter names the mode in the
// expectations below.
struct ModeCase {
  char letter;
  RunMode mode;
  std::vector<std::string> words;
};

const ModeCase kModes[] = {
    {'t', RunMode::kTerminal, {"--terminal"}},
    {'w', RunMode::kWindow, {"--window"}},
    {'h', RunMode::kHeadless, {"--headless"}},
    {'l', RunMode::kOplLog, {"--opl-log=-"}},
    {'i', RunMode::kInfo, {"--info"}},
    {'r', RunMode::kRender, {"--render=x.wav"}},
    {'v', RunMode::kRenderVgm, {"--render=x.vgm"}},
    {'d', RunMode::kRenderDir, {"--render-dir=out"}},
    {'g', RunMode::kRenderDirVgm, {"--render-dir=out", "--format=vgm"}},
};

// Each option with a value it takes, and the modes that use it: t terminal, w window,
// h headless, l --opl-log, i --info, r --render, v --render to VGM, d --render-dir, g
// --render-dir to VGM. The options that choose a mode take only their own.
struct OptionCase {
  std::vector<std::string> words;
  const char* usedIn;
};

const OptionCase kOptions[] = {
    {{"--help"}, "twhlirvdg"},
    {{"--version"}, "twhlirvdg"},
    {{"--terminal"}, "t"},
    {{"--window"}, "w"},
    {{"--fullscreen"}, "w"},
    {{"--headless"}, "h"},
    {{"--keys=60:Esc"}, "h"},
    {{"--screen-out=s.txt"}, "h"},
    {{"--opl-port=220"}, "twhl"},
    {{"--audio=none"}, "tw"},
    {{"--buffer=30"}, "tw"},
    {{"--verbose"}, "tw"},
    {{"--opl-log=-"}, "l"},
    {{"--ticks=10"}, "l"},
    {{"--status"}, "l"},
    {{"--fade-at=5"}, "l"},
    {{"--render=OUT"}, "rv"},
    {{"--render-dir=out"}, "dg"},
    {{"--format=FORMAT"}, "rvdg"},
    // The headless player takes --force only for its screen file.
    {{"--force", "HEADLESS:--screen-out=s.txt"}, "hlrvdg"},
    {{"--rate=22050"}, "rd"},
    {{"--channels=2"}, "rd"},
    {{"--loops=2"}, "twhrd"},
    // The player takes --no-fade only with a planned end.
    {{"--no-fade", "--seconds=9"}, "twhrd"},
    {{"--seconds=9"}, "twhrvdg"},
    {{"--info"}, "i"},
    {{"--info=json"}, "i"},
    {{"--quiet"}, "rvdg"},
    {{"--jobs=2"}, "dg"},
};

bool IsVgm(RunMode mode) {
  return mode == RunMode::kRenderVgm || mode == RunMode::kRenderDirVgm;
}

// The option's words after the mode's, with a format and an output that keep the mode as
// it is; a word after "HEADLESS:" goes only to the headless player.
std::vector<std::string> Line(const ModeCase& mode, const OptionCase& option) {
  std::vector<std::string> words = mode.words;
  for (std::string word : option.words) {
    if (word == "--format=FORMAT") word = IsVgm(mode.mode) ? "--format=vgm" : "--format=flac";
    if (word == "--render=OUT") word = IsVgm(mode.mode) ? "--render=x.vgm" : "--render=x.wav";
    const std::string headless = "HEADLESS:";
    if (word.rfind(headless, 0) == 0) {
      if (mode.mode != RunMode::kHeadless) continue;
      word = word.substr(headless.size());
    }
    words.push_back(word);
  }
  words.push_back("song.hsc");
  return words;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + " ";
  return text;
}

TEST(OptionModes, EveryOptionInEveryModeIsTakenOrRefusedNamingTheMode) {
  for (const OptionCase& option : kOptions) {
    for (const ModeCase& mode : kModes) {
      const std::vector<std::string> words = Line(mode, option);
      SCOPED_TRACE(Joined(words));
      const entry::LongOptionsResult parsed = entry::ParseLongOptions(words);
      ASSERT_EQ(parsed.error, "");
      const std::string refused = entry::RefusedOption(parsed.options);
      const bool used = std::string(option.usedIn).find(mode.letter) != std::string::npos;
      if (used) {
        EXPECT_EQ(refused, "");
        EXPECT_EQ(entry::ModeOf(parsed.options), mode.mode);
        continue;
      }
      // The option is named, and the mode: by its name or by the option that chose it.
      const std::string name = option.words[0].substr(0, option.words[0].find('='));
      EXPECT_NE(refused.find(name), std::string::npos) << refused;
      const std::string modeWord = mode.words[0].substr(0, mode.words[0].find('='));
      const bool namesMode = refused.find(entry::ModeName(mode.mode)) != std::string::npos ||
                             refused.find(modeWord) != std::string::npos;
      EXPECT_TRUE(namesMode) << refused;
    }
  }
}

TEST(OptionModes, TheTableAndTheTestKnowEveryOptionOfTheParser) {
  std::set<std::string> inTable, inTest;
  for (const entry::OptionModes& row : entry::OptionModeTable()) inTable.insert(row.option);
  for (const OptionCase& option : kOptions) {
    inTest.insert(option.words[0].substr(0, option.words[0].find('=')));
  }
  const std::vector<std::string> parsed = entry::LongOptionNames();
  EXPECT_EQ(inTable, std::set<std::string>(parsed.begin(), parsed.end()));
  EXPECT_EQ(inTest, inTable);
}

// The refusals say why, not only that.
TEST(OptionModes, RefusalsGiveTheReason) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--rate=22050", "a.hsc"},
       "--rate cannot be used with the player in the terminal (it is for --render and "
       "--render-dir)"},
      {{"--headless", "--audio=none", "a.hsc"},
       "--audio cannot be used with the headless player (it is for the player in the terminal "
       "or a window)"},
      {{"--info", "--loops=2", "a.hsc"},
       "--loops cannot be used with --info (it is for the player, --render and --render-dir)"},
      {{"--render=a.vgm", "--channels=2", "a.hsc"},
       "--channels cannot be used with VGM output, which holds the chip's register writes "
       "with the loop as this player plays it: the player that reads it chooses the rate, "
       "the channels, the repeats and the fade"},
      {{"--headless", "--window", "a.hsc"}, "--headless and --window cannot be used together"},
      {{"--info", "--render-dir=out", "a.hsc"}, "--info and --render-dir cannot be used together"},
      {{"--window", "--render=x.wav", "a.hsc"}, "--window cannot be used with --render"},
      {{"--headless", "--no-fade", "a.hsc"},
       "--no-fade needs --loops or --seconds in the player, where songs otherwise play until a "
       "key"},
      {{"--headless", "--force", "a.hsc"},
       "--force needs --screen-out in the headless player, where the screen is the only file "
       "written"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry::RefusedOption(entry::ParseLongOptions(c.words).options), c.message)
        << Joined(c.words);
  }
}

// --help lists, for each mode, the options it takes.
TEST(OptionModes, HelpListsTheOptionsOfEachMode) {
  const std::string help = entry::OptionsByModeHelp();
  EXPECT_NE(help.find("  --render, VGM      --format --force --seconds --quiet\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("  --info             no other option\n"), std::string::npos) << help;
  EXPECT_NE(entry::LongOptionsHelp().find(help), std::string::npos);
}

}  // namespace
