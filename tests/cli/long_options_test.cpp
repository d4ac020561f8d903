/*
 * Checks the command-line parser by handing ParseLongOptions short word lists and comparing the
 * result it returns: an error text, empty on success, and an options record. The record carries
 * the typed settings as well as the words left over as arguments, so many cases check both what
 * was consumed and what was passed through. Value checking is covered by a table of exact error
 * messages, while the other tests look at separate words, short forms, defaults and the width of
 * the help text. The tests share no state, so they can run in any order.
 */
#include "entry/long_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pc/sound_formats.h"

namespace {

using entry::ParseLongOptions;

// Options are mixed with other words on purpose. "/R" and "-R" begin like switches but are not
// long options, so they must stay in the arguments, on their own sides of the song pattern.
TEST(LongOptions, AreTakenOutAndTheRestIsLeftInOrder) {
  auto result =
      ParseLongOptions({"/R", "--window", "a*.hsc", "--opl-port=220", "--fullscreen", "-R"});
  // ASSERT rather than EXPECT: after a failed parse the option values below would mean nothing.
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.options.host, entry::HostKind::kWindow);
  EXPECT_TRUE(result.options.fullscreen);
  // The digits are read as hexadecimal without a prefix, so "220" gives 0x220, which is 544 in
  // decimal.
  EXPECT_EQ(result.options.oplPort, 0x220);
  EXPECT_EQ(result.options.arguments, (std::vector<std::string>{"/R", "a*.hsc", "-R"}));
}

TEST(LongOptions, ALoneDoubleDashEndsThem) {
  auto result = ParseLongOptions({"--audio=none", "--", "--window", "x.hsc"});
  ASSERT_EQ(result.error, "");
  EXPECT_TRUE(result.options.audioOff);
  // The host stays at its automatic choice because --window comes after the double dash and is
  // therefore a plain argument. The double dash itself is dropped from the arguments.
  EXPECT_EQ(result.options.host, entry::HostKind::kAuto);
  EXPECT_EQ(result.options.arguments, (std::vector<std::string>{"--window", "x.hsc"}));
}

// Only the error text is judged here, so an accepted row says nothing about the value stored. The
// messages are compared whole, and rewording one in the parser means changing its rows too.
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
      {{"--ticks=x"}, "--ticks takes a whole number from 0 to 100000000"},
      {{"--ticks"}, "option '--ticks' needs a value (--ticks=...)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--fullscreen=1"}, "option '--fullscreen' takes no value"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--channels=3"}, "--channels takes 1 or 2"},
      {{"--seconds=1.5"}, ""},
      {{"--seconds=-1"}, "--seconds takes a number of seconds above 0, up to 86400"},
      {{"--format=mp3"}, "--format takes " + pc::FormatNames()},  // every format of the table
      {{"--format=WAV"}, "--format takes " + pc::FormatNames()},
      {{"--format=vgm"}, ""},
      // Zero, negative and non-finite values name the range instead of asking for a number.
      {{"--loops=0"}, "--loops takes a whole number from 1 to 1000000"},
      {{"--loops=-1"}, "--loops takes a whole number from 1 to 1000000"},
      {{"--fade-at=0"}, "--fade-at takes a whole number from 1 to 100000000"},
      {{"--buffer=0"}, "--buffer takes a whole number from 1 to 682"},
      {{"--buffer=10000"}, "--buffer takes a whole number from 1 to 682"},
      {{"--buffer=682"}, ""},
      {{"--jobs=0"}, "--jobs takes a whole number from 1 to 64"},
      {{"--jobs=4"}, ""},
      {{"--seconds=inf"}, "--seconds takes a number of seconds above 0, up to 86400"},
      {{"--seconds=nan"}, "--seconds takes a number of seconds above 0, up to 86400"},
      {{"--seconds=86401"}, "--seconds takes a number of seconds above 0, up to 86400"},
      {{"--seconds=3000"}, ""},
      {{"--seconds=0"}, "--seconds takes a number of seconds above 0, up to 86400"},
      // Both ends of a range are in it.
      {{"--seconds=86400"}, ""},
      {{"--loops=1"}, ""},
      {{"--loops=1000000"}, ""},
      {{"--loops=1000001"}, "--loops takes a whole number from 1 to 1000000"},
      {{"--ticks=0"}, ""},
      {{"--ticks=100000000"}, ""},
      {{"--rate=8000"}, ""},
      {{"--rate=384000"}, ""},
      {{"--rate=384001"}, "--rate takes native or a rate from 8000 to 384000"},
      {{"--info=json"}, ""},
      {{"--info=xml"}, "--info takes no value or =json"},
      {{"--quiet=1"}, "option '--quiet' takes no value"},
      // An empty name names nothing ("--render-dir= songs" with a stray space).
      {{"--render-dir="}, "--render-dir needs a folder name; the one given is empty"},
      {{"--render", ""},
       "--render needs a file name (- for standard output); the one given is "
       "empty"},
      {{"--opl-log="},
       "--opl-log needs a file name (- for standard output); the one given is "
       "empty"},
      {{"--screen-out="}, "--screen-out needs a file name; the one given is empty"},
  };
  for (const Case& c : cases) {
    // The first word labels a failure, so a row needs at least one word. Rows with --render and an
    // empty second word show that a value given as empty gets a different message from a value
    // left out, as in the bare --ticks row.
    EXPECT_EQ(ParseLongOptions(c.words).error, c.error) << c.words[0];
  }
}

// Rows need at least two words, since the second one labels a failure.
TEST(LongOptions, AValueMayBeTheNextWord) {
  struct Case {
    std::vector<std::string> words;
    std::string render, format;
    std::vector<std::string> arguments;
  } cases[] = {
      {{"--render", "out.wav", "song.hsc"}, "out.wav", "flac", {"song.hsc"}},
      {{"--render=out.wav", "--format", "wav", "a.hsc"}, "out.wav", "wav", {"a.hsc"}},
      // A word that looks like an option is still the value it follows.
      {{"--render", "--odd.wav", "a.hsc"}, "--odd.wav", "flac", {"a.hsc"}},
      // --info takes an optional value only after "=": the next word is a song.
      {{"--info", "json", "--render", "x.flac"}, "x.flac", "flac", {"json"}},
  };
  for (const Case& c : cases) {
    const entry::LongOptionsResult parsed = ParseLongOptions(c.words);
    ASSERT_EQ(parsed.error, "") << c.words[0];
    EXPECT_EQ(parsed.options.render.value_or(""), c.render) << c.words[1];
    // Rows without --format expect "flac" even where the output is out.wav: the parsed format
    // keeps its default and does not follow the file name's extension.
    EXPECT_EQ(parsed.options.format, c.format) << c.words[1];
    EXPECT_EQ(parsed.options.arguments, c.arguments) << c.words[1];
  }
  // Plain --info leaves the JSON flag off; the form with "=json" turns it on.
  EXPECT_FALSE(ParseLongOptions({"--info", "a.hsc"}).options.infoJson);
  EXPECT_TRUE(ParseLongOptions({"--info=json", "a.hsc"}).options.infoJson);
}

// GNU habits: -h and -V ask for the help and the version; after "--" they are songs.
TEST(LongOptions, ShortHelpAndVersion) {
  auto help = ParseLongOptions({"-h"});
  EXPECT_TRUE(help.options.help);
  EXPECT_TRUE(help.options.arguments.empty());
  // The short form is recognised after a song name too, so options need not come first.
  EXPECT_TRUE(ParseLongOptions({"a.hsc", "-V"}).options.version);
  auto songs = ParseLongOptions({"--", "-h", "-V"});
  EXPECT_FALSE(songs.options.help || songs.options.version);
  EXPECT_EQ(songs.options.arguments, (std::vector<std::string>{"-h", "-V"}));
  // A path prefix is another way to name a song that looks like an option, without the double
  // dash.
  EXPECT_EQ(ParseLongOptions({"./-h"}).options.arguments, (std::vector<std::string>{"./-h"}));
}

// The help is read on a terminal of 80 columns: no line of it wraps there. Counted in
// characters (UTF-8 lead bytes), since a byte count would let a line of many-byte characters
// past.
TEST(LongOptions, HelpFitsEightyColumns) {
  std::istringstream help(entry::LongOptionsHelp());
  for (std::string line; std::getline(help, line);) {
    size_t characters = 0;
    // UTF-8 continuation bytes have the top bits 10, so masking with 0xC0 gives 0x80 and they add
    // nothing. For the two bytes C3 A9, C3 masks to C0 and counts one, A9 masks to 80 and counts
    // none: one character.
    for (unsigned char c : line) characters += (c & 0xC0) != 0x80;
    // The limit is strict: 79 characters pass and 80 fail. The line break is not counted, as
    // getline removes it.
    EXPECT_LT(characters, 80u) << line;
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
  // The native rate is held as an empty optional, which keeps it distinct from the default of
  // 48000 that applies when no rate is given.
  EXPECT_FALSE(native.rate.has_value());
}

}  // namespace

namespace {

TEST(LongOptions, VerboseAsksForTheAudioLineAndTakesNoValue) {
  // The flag is checked as off first, so the check below shows that the option itself turns it on.
  EXPECT_FALSE(ParseLongOptions({"x.hsc"}).options.verbose);
  auto result = ParseLongOptions({"--verbose", "x.hsc"});
  ASSERT_EQ(result.error, "");
  EXPECT_TRUE(result.options.verbose);
  EXPECT_EQ(ParseLongOptions({"--verbose=2"}).error, "option '--verbose' takes no value");
}

}  // namespace
