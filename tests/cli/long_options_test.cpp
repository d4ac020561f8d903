#include "entry/long_options.h"

#include <gtest/gtest.h>

namespace {

using app::ParseLongOptions;

TEST(LongOptions, AreTakenOutAndTheRestIsLeftInOrder) {
  auto result =
      ParseLongOptions({"/R", "--window", "a*.hsc", "--opl-port=220", "--fullscreen", "-R"});
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.options.host, app::HostKind::kWindow);
  EXPECT_TRUE(result.options.fullscreen);
  EXPECT_EQ(result.options.oplPort, 0x220);
  EXPECT_EQ(result.options.arguments, (std::vector<std::string>{"/R", "a*.hsc", "-R"}));
}

TEST(LongOptions, ALoneDoubleDashEndsThem) {
  auto result = ParseLongOptions({"--audio=none", "--", "--window", "x.hsc"});
  ASSERT_EQ(result.error, "");
  EXPECT_TRUE(result.options.audioOff);
  EXPECT_EQ(result.options.host, app::HostKind::kAuto);
  EXPECT_EQ(result.options.arguments, (std::vector<std::string>{"--window", "x.hsc"}));
}

TEST(LongOptions, Values) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--opl-port=none"}, ""},
      {{"--opl-port=zz"}, "--opl-port needs a port in hexadecimal (such as 388) or none"},
      {{"--rate=native"}, ""},
      {{"--rate=100"}, "--rate takes native or a rate from 8000 to 384000"},
      {{"--ticks=12"}, ""},
      {{"--ticks=x"}, "--ticks needs a number"},
      {{"--ticks"}, "option '--ticks' needs a value (--ticks=...)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--fullscreen=1"}, "option '--fullscreen' takes no value"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--channels=3"}, "--channels takes 1 or 2"},
      {{"--seconds=1.5"}, ""},
      {{"--seconds=-1"}, "--seconds needs a positive number"},
      {{"--format=mp3"}, "--format takes wav, flac, ogg or vgm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLongOptions(c.words).error, c.error) << c.words[0];
  }
}

TEST(LongOptions, Defaults) {
  auto o = ParseLongOptions({}).options;
  EXPECT_EQ(o.oplPort, 0x388);
  EXPECT_EQ(o.rate, 48000u);
  EXPECT_EQ(o.loops, 1u);
  EXPECT_EQ(o.channels, 1u);
  EXPECT_FALSE(o.noFade);
  auto native = ParseLongOptions({"--rate=native"}).options;
  EXPECT_FALSE(native.rate.has_value());
}

}  // namespace

namespace {

TEST(LongOptions, VerboseAsksForTheAudioLineAndTakesNoValue) {
  EXPECT_FALSE(ParseLongOptions({"x.hsc"}).options.verbose);
  auto result = ParseLongOptions({"--verbose", "x.hsc"});
  ASSERT_EQ(result.error, "");
  EXPECT_TRUE(result.options.verbose);
  EXPECT_EQ(ParseLongOptions({"--verbose=2"}).error, "option '--verbose' takes no value");
}

}  // namespace
