// The team's songs (songs/NAME.score compiled by tools/hscc into songs/NAME.hsc) and the
// compiler itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/replay_state.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSongs = fs::path(QT_SOURCE_DIR) / "songs";
const fs::path kCompiler = fs::path(QT_BINARY_DIR) / "tools" / "hscc";

// Runs the built hscc as a child process on files in a temporary directory. The process id in the
// directory's name keeps test processes running side by side apart.
class Compiler : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so a missing compiler gives this one message
    // instead of many odd ones.
    if (!fs::exists(kCompiler)) GTEST_FAIL() << "build the hscc target first: " << kCompiler;
    dir_ = fs::temp_directory_path() / ("qt_hscc_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Compiles the score text; the exit status, with the output bytes and the message.
  int Compile(const std::string& score, std::vector<uint8_t>& bytes, std::string& message) {
    const fs::path in = dir_ / "t.score", out = dir_ / "t.hsc";
    std::ofstream(in) << score;
    return CompileFile(in, out, bytes, message);
  }
  int CompileFile(const fs::path& in, const fs::path& out, std::vector<uint8_t>& bytes,
                  std::string& message) {
    // An output left by an earlier run would otherwise be read as the result of a run that failed,
    // and empty bytes are how the tests see that nothing was written.
    fs::remove(out);
    qt_test::ChildSetup setup;
    setup.argv = {kCompiler.string(), in.string(), out.string()};
    setup.out = qt_test::Stream::kInherit;
    const qt_test::ProgramRun run = qt_test::Run(setup);
    bytes = qt_test::ReadBytes(out);
    message = run.err;
    return run.status;
  }
  fs::path dir_;
};

TEST_F(Compiler, CommittedSongsEqualTheirCompiledScores) {
  int scores = 0;
  for (const auto& entry : fs::directory_iterator(kSongs)) {
    if (entry.path().extension() != ".score") continue;
    ++scores;
    std::vector<uint8_t> bytes;
    std::string message;
    ASSERT_EQ(CompileFile(entry.path(), dir_ / "song.hsc", bytes, message), 0) << message;
    fs::path committed = entry.path();
    committed.replace_extension(".hsc");
    // The comparison is byte for byte, so a change to a score or to the compiler's output requires
    // the .hsc files to be made again.
    EXPECT_EQ(bytes, qt_test::ReadBytes(committed))
        << committed << " is out of step with its score: recompile it with hscc";
  }
  // Without this the test would pass on a directory in which no score was found.
  EXPECT_GE(scores, 3);
}

// The file holds 128 instruments of 12 bytes, then 51 order bytes from 1536, then patterns from
// 1587. A pattern is 64 rows of nine two-byte cells, 1152 bytes. The score gives only pattern 1,
// but patterns are found by number, so an empty pattern 0 is written before it.
TEST_F(Compiler, WritesEveryByteWhereThePlayerReadsIt) {
  const std::string score =
      "# a comment\n"
      "instrument 2 organ char=21,31 level=10,8F attack=F2,E3 sustain=53,64 fb=0B wave=01,02 "
      "tune=A\n"
      "pattern 1\n"
      "00 C-1 C#4:A5 off i05 :F3 . B-8:01 # the rest of the row is empty\n"
      "3F . . . . . . . . G#2:2F\n"
      "order 1 1 ->1\n";
  std::vector<uint8_t> bytes;
  std::string message;
  ASSERT_EQ(Compile(score, bytes, message), 0) << message;
  ASSERT_EQ(bytes.size(), 1587u + 2 * 1152);  // patterns 0 (empty) and 1
  // Instrument 2 starts at 2 * 12 = 24. The tune digit A goes into the high half of the last byte,
  // giving A0h.
  const std::vector<uint8_t> instrument(bytes.begin() + 24, bytes.begin() + 36);
  EXPECT_EQ(instrument, (std::vector<uint8_t>{0x21, 0x31, 0x10, 0x8F, 0xF2, 0xE3, 0x53, 0x64, 0x0B,
                                              0x01, 0x02, 0xA0}));
  EXPECT_EQ(bytes[1536], 1);
  EXPECT_EQ(bytes[1537], 1);
  // A jump is its target position with the top bit set, so "->1" becomes 81h. The rest of the
  // order list is filled with FFh up to its last byte, 1586.
  EXPECT_EQ(bytes[1538], 0x81);
  EXPECT_EQ(bytes[1539], 0xFF);
  EXPECT_EQ(bytes[1586], 0xFF);
  const size_t row0 = 1587 + 1152;
  // A note is 1 + 12 * (octave - 1) + semitone, so C#4 is 1 + 36 + 1 = 38 and B-8 is 96. "off" is
  // 7Fh, and an instrument change is 80h followed by the number.
  const std::vector<uint8_t> cells(bytes.begin() + row0, bytes.begin() + row0 + 14);
  EXPECT_EQ(cells, (std::vector<uint8_t>{1, 0, 1 + 3 * 12 + 1, 0xA5, 0x7F, 0, 0x80, 0x05, 0, 0xF3,
                                         0, 0, 1 + 7 * 12 + 11, 0x01}));
  // Row numbers in a score are hexadecimal, so 3F is row 63, the last. Its ninth cell is at bytes
  // 16 and 17 of the row.
  const size_t row63 = row0 + 63 * 18;
  EXPECT_EQ(bytes[row63 + 16], 1 + 12 + 8);
  EXPECT_EQ(bytes[row63 + 17], 0x2F);
}

TEST_F(Compiler, NamesTheLineOfAFault) {
  // Several cases sit just past a limit: octave 9 after 8, a tenth cell, jump 49 after 48, and
  // i80, which is 128 where instruments end at 127.
  const std::pair<const char*, const char*> cases[] = {
      {"pattern 0\n00 H-4\norder 0\n", ":2: bad cell 'H-4'"},
      {"pattern 0\n00 C-9\norder 0\n", ":2: bad cell 'C-9'"},
      {"pattern 0\n00 C-4:1\norder 0\n", ":2: bad cell 'C-4:1'"},
      {"pattern 0\n00 . . . . . . . . . .\norder 0\n", ":2: more than nine cells"},
      {"pattern 0\n05 .\n03 .\norder 0\n", ":3: rows go in rising order"},
      {"00 C-4\n", ":1: a row before any pattern"},
      {"pattern 0\npattern 0\n", ":2: pattern 0 is given twice"},
      {"instrument 0 x level=1\norder\n", ":1: field level takes carrier,modulator"},
      {"instrument 200 x\n", ":1: instrument needs a number 0-127 and a name"},
      {"instrument 0 x colour=1,2\n", ":1: unknown instrument field 'colour=1,2'"},
      {"pattern 0\norder 0 ->49\n", ":2: a jump goes to an order position 0-48"},
      {"pattern 0\norder 0 ->1 0\n", ":2: nothing may follow a jump"},
      {"pattern 0\n", ":1: the score has no order list"},
      {"order 3\n", "names pattern 3, which the score does not give"},
      {"tempo 3\n", ":1: unknown statement 'tempo'"},
      {"pattern 0\n00 i80\norder 0\n", ":2: bad cell 'i80'"},
  };
  for (const auto& [score, expected] : cases) {
    std::vector<uint8_t> bytes;
    std::string message;
    EXPECT_EQ(Compile(score, bytes, message), 1) << score;
    // Only part of the message is compared, so the path of the temporary score does not matter.
    EXPECT_NE(message.find(expected), std::string::npos) << score << " gave " << message;
    EXPECT_TRUE(bytes.empty()) << score;
  }
}

// What one pass of a song plays: channels with notes, instruments, effect kinds, its length.
struct SongFacts {
  // Stays 0 when no loop is found, which then fails the minimum length.
  double passSeconds = 0;
  std::set<int> channelsWithNotes;
  std::set<int> instruments;  // given by instrument changes, and 0-8 where a note plays on them
  std::set<std::string> effects;
};

SongFacts FactsOf(const replayer::SongImage& image) {
  using namespace replayer;
  SongFacts facts;
  const render::SongWalk walk = render::WalkSong(image, render::WalkTicksFor(1800));
  if (!walk.Loops()) return facts;
  facts.passSeconds = render::SamplesToSeconds(pc::TimerTickSample(walk.loopPoint->tick));
  // FFh ends the list and has to be tested first, because it would also pass the jump test of 80h
  // and above.
  for (uint32_t pos = 0; pos < 51 && image.At(kOrderListOffset + pos) != 0xFF; ++pos) {
    if (image.At(kOrderListOffset + pos) >= 0x80) facts.effects.insert("order jump");
  }
  // The walk lists rows as they are played, so a pattern used twice is read twice; the sets absorb
  // the repeats.
  for (const render::RowStart& start : walk.rows) {
    const uint8_t pattern = image.At(kOrderListOffset + start.orderPos);
    // In the layout checked above, pattern 1, row 63 starts at 1587 + 1152 + 63 * 18 = 3873.
    const uint32_t row = kPatternDataOffset + kPatternBytes * pattern + kRowBytes * start.row;
    for (uint32_t c = 0; c < kChannels; ++c) {
      const uint8_t note = image.At(row + 2 * c), effect = image.At(row + 2 * c + 1);
      if (note == 0x80) {
        facts.instruments.insert(effect & 0x7F);
        // After 80h the second byte is an instrument number. Read on as an effect, a change to
        // instrument 1 would count as a pattern break.
        continue;
      }
      if (note != 0 && note != 0x7F) {
        facts.channelsWithNotes.insert(static_cast<int>(c));
        facts.instruments.insert(static_cast<int>(c));
      }
      // Indexed by the effect's high digit: 1 and 2 slide, A to C set volume, F sets speed. An
      // empty text means the kind is not counted.
      static const char* const kKinds[16] = {"",       "slide", "slide", "",     "",       "",
                                             "",       "",      "",      "",     "volume", "volume",
                                             "volume", "",      "",      "speed"};
      // The break is the whole byte 01h. Its high digit is 0, which the table leaves empty, so it
      // needs its own test.
      if (effect == 0x01) facts.effects.insert("pattern break");
      if (*kKinds[effect >> 4]) facts.effects.insert(kKinds[effect >> 4]);
    }
  }
  return facts;
}

TEST(TeamSongs, AreLongEnoughAndUseTheWholeChip) {
  std::set<std::string> effects;
  bool allNine = false;
  int songs = 0;
  for (const auto& entry : fs::directory_iterator(kSongs)) {
    if (entry.path().extension() != ".hsc") continue;
    ++songs;
    std::string error;
    auto image = render::ReadSong(entry.path().string(), error);
    ASSERT_TRUE(image) << error;
    const SongFacts facts = FactsOf(*image);
    EXPECT_GE(facts.passSeconds, 60.0) << entry.path();
    EXPECT_GE(facts.instruments.size(), 4u) << entry.path();
    // One song with notes on all nine channels is enough, while length and instrument count are
    // required of every song.
    allNine = allNine || facts.channelsWithNotes.size() == 9;
    effects.insert(facts.effects.begin(), facts.effects.end());
  }
  EXPECT_GE(songs, 3);
  EXPECT_TRUE(allNine) << "one song should play on all nine channels";
  // These are all the kinds FactsOf can name, so the songs together have to use each of them at
  // least once.
  EXPECT_EQ(effects,
            (std::set<std::string>{"order jump", "pattern break", "slide", "speed", "volume"}));
}

}  // namespace
