// libquavertone used as a program would use it: through its header and the shared library.
// Its samples are compared with the program's own --render, which writes a WAV stream with
// a fixed 44-byte header to standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quavertone/quavertone.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

// Exercises the library's C interface and holds its results against the command-line program run
// on the same songs. Song owns a handle and collects its samples, ProgramSamples and InfoOf turn
// the program's output into comparable values, and the tests check rendering, seeking, refusals,
// settings, facts and use from two threads. Each library setting in a comparison needs the
// matching program argument, or the two sides describe different renders.
const std::string kSongs = std::string(QT_SOURCE_DIR) + "/songs/";

using qt_test::ReadBytes;

std::string RunProgram(const std::string& arguments) {
  const qt_test::ProgramRun run = qt_test::RunShell(qt_test::ProgramPath() + " " + arguments);
  // A failed run is recorded with the program's error text, but the output is still returned, so
  // the caller goes on with whatever came.
  EXPECT_EQ(run.status, 0) << arguments << ": " << run.err;
  return run.out;
}

// The interleaved samples of `quavertone --render=- ARGUMENTS SONG`.
std::vector<int16_t> ProgramSamples(const std::string& song, const std::string& arguments) {
  const std::string wav = RunProgram("--render=- --quiet " + arguments + " " + kSongs + song);
  constexpr size_t kHeader = 44;
  if (wav.size() < kHeader) return {};
  // Two bytes per sample after the header: 100044 bytes make 50000 samples.
  std::vector<int16_t> samples((wav.size() - kHeader) / 2);
  std::memcpy(samples.data(), wav.data() + kHeader, samples.size() * 2);
  return samples;
}

// Opens a song for the length of a scope. Null settings leave the choice to the library, and the
// destructor may run after a failed open because closing a null handle is allowed.
struct Song {
  explicit Song(const std::string& name, const quavertone_settings* settings = nullptr) {
    const std::vector<uint8_t> bytes = ReadBytes(kSongs + name);
    char message[256] = "";
    status =
        quavertone_open(bytes.data(), bytes.size(), settings, &handle, message, sizeof message);
    EXPECT_EQ(status, QUAVERTONE_OK) << message;
  }
  ~Song() { quavertone_close(handle); }
  // Everything from the position to the end, asked for in pieces of the given sizes in turn.
  std::vector<int16_t> RenderAll(const std::vector<size_t>& pieces = {4096}) {
    // The channel count is asked of the handle, since a test may have configured it anew after
    // opening.
    quavertone_settings settings;
    quavertone_get_settings(handle, &settings);
    std::vector<int16_t> all;
    std::vector<int16_t> piece;
    for (size_t i = 0;; ++i) {
      // The sizes repeat in turn: {1, 1000, 4097, 333} starts again at 1 on the fifth call. Uneven
      // pieces show whether the result depends on how it is asked for.
      const size_t frames = pieces[i % pieces.size()];
      piece.resize(frames * settings.channels);
      const size_t got = quavertone_render_s16(handle, piece.data(), frames);
      all.insert(all.end(), piece.begin(), piece.begin() + got * settings.channels);
      // A short count marks the end. When the song's length is an exact multiple of the pieces,
      // one more call returns 0 and ends the loop.
      if (got < frames) return all;
    }
  }
  quavertone* handle = nullptr;
  // Stays at failure until the open has answered.
  quavertone_status status = QUAVERTONE_FAILED;
};

quavertone_settings Settings(uint32_t rate, uint32_t channels, uint32_t passes = 1,
                             bool fade = true, double seconds = 1800) {
  quavertone_settings s;
  quavertone_default_settings(&s);
  s.rate = rate;
  s.channels = channels;
  s.passes = passes;
  s.fade = fade ? 1 : 0;
  s.max_seconds = seconds;
  return s;
}

TEST(Library, GivesTheSamplesOfTheProgramsRender) {
  struct Case {
    const char* song;
    quavertone_settings settings;
    const char* arguments;
    std::vector<size_t> pieces;
  };
  // The settings and the arguments of a case must describe the same render. The last one runs at
  // 384000 Hz, the highest rate these tests expect to be accepted, and its 20 seconds hold it to
  // at most 15360000 samples.
  const std::vector<Case> cases = {
      {"march.hsc", Settings(48000, 1), "--rate=48000", {4096}},
      {"march.hsc", Settings(44100, 2), "--rate=44100 --channels=2", {1, 1000, 4097, 333}},
      {"greensleeves.hsc", Settings(0, 1), "--rate=native", {65536}},
      {"minuet.hsc", Settings(8000, 1, 2, false), "--rate=8000 --loops=2 --no-fade", {100}},
      {"greensleeves.hsc",
       Settings(384000, 2, 1, true, 20),
       "--rate=384000 --channels=2 "
       "--seconds=20",
       {10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.song) + " " + c.arguments);
    Song song(c.song, &c.settings);
    const std::vector<int16_t> expected = ProgramSamples(c.song, c.arguments);
    ASSERT_FALSE(expected.empty());
    quavertone_facts facts;
    ASSERT_EQ(quavertone_get_facts(song.handle, &facts), QUAVERTONE_OK);
    EXPECT_EQ(facts.frames * c.settings.channels, expected.size());
    // Comparing inside EXPECT_TRUE keeps the sample lists out of a failure's output.
    EXPECT_TRUE(song.RenderAll(c.pieces) == expected);
    int16_t after[2];
    EXPECT_EQ(quavertone_render_s16(song.handle, after, 1), 0u) << "nothing after the end";
  }
}

TEST(Library, FloatSamplesAreTheSixteenBitOnesScaled) {
  const quavertone_settings settings = Settings(44100, 2, 1, true, 10);
  Song s16("minuet.hsc", &settings);
  Song f32("minuet.hsc", &settings);
  const std::vector<int16_t> whole = s16.RenderAll();
  // Room for one stereo frame more than the song has, so the single call below asks past the end
  // and must report the true length.
  std::vector<float> floats(whole.size() + 2);
  ASSERT_EQ(quavertone_render_float(f32.handle, floats.data(), floats.size() / 2),
            whole.size() / 2);
  // Division by a power of two is exact for 16-bit values, so no tolerance is needed.
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(floats[i], whole[i] / 32768.0f) << i;
}

TEST(Library, ASeekGivesWhatARenderFromTheStartGivesThere) {
  for (const uint32_t rate : {48000u, 0u}) {
    SCOPED_TRACE(rate);
    const quavertone_settings settings = Settings(rate, 2);
    Song whole("minuet.hsc", &settings);
    const std::vector<int16_t> reference = whole.RenderAll();
    // A rate of 0 selects the native one, but turning seconds into frames needs the real number.
    const uint32_t hz = rate == 0 ? QUAVERTONE_NATIVE_RATE : rate;
    Song song("minuet.hsc", &settings);
    std::vector<int16_t> piece(2 * 2000);
    // Forward from the start, forward from a point, back, back to 0, and near the end.
    for (const double seconds : {10.0, 33.3, 20.0, 0.0, 89.0}) {
      // The cast cuts off the fraction, so half a frame is added to round: 33.3 s at 48000 Hz must
      // be frame 1598400 even if the product falls slightly below it.
      const auto frame = static_cast<uint64_t>(seconds * hz + 0.5);
      ASSERT_EQ(quavertone_seek(song.handle, frame), QUAVERTONE_OK);
      EXPECT_EQ(quavertone_tell(song.handle), frame);
      const size_t got = quavertone_render_s16(song.handle, piece.data(), 2000);
      // Near the end fewer than 2000 frames may be left. The subtraction is unsigned, so each time
      // in the list must lie within the song.
      ASSERT_EQ(got, std::min<size_t>(2000, reference.size() / 2 - frame));
      EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + got * 2,
                             reference.begin() + static_cast<std::ptrdiff_t>(frame * 2)))
          << seconds << " s";
      EXPECT_EQ(quavertone_tell(song.handle), frame + got);
    }
    // Beyond the end: at the end, nothing more to render.
    ASSERT_EQ(quavertone_seek(song.handle, UINT64_MAX), QUAVERTONE_OK);
    EXPECT_EQ(quavertone_tell(song.handle), reference.size() / 2);
    EXPECT_EQ(quavertone_render_s16(song.handle, piece.data(), 10), 0u);
  }
}

TEST(Library, RefusesWhatRenderRefusesWithItsWords) {
  // One byte short of the smallest size accepted.
  std::vector<uint8_t> bytes(1586, 0);
  quavertone* handle = reinterpret_cast<quavertone*>(&bytes);  // must be cleared
  char message[200] = "";
  EXPECT_EQ(quavertone_open(bytes.data(), bytes.size(), nullptr, &handle, message, sizeof message),
            QUAVERTONE_NOT_A_SONG);
  EXPECT_EQ(handle, nullptr);
  EXPECT_STREQ(message,
               "not a song: 1586 bytes, too short for the 1587 of the instrument table and the "
               "order list");
  // A short buffer takes what fits.
  char shortMessage[8];
  quavertone_open(bytes.data(), 3, nullptr, &handle, shortMessage, sizeof shortMessage);
  // Eight bytes hold seven characters and the terminating zero.
  EXPECT_STREQ(shortMessage, "not a s");
  // No data with size 0 is an empty input and gets the answer for a bad song. A null pointer with
  // a size of 5000, further down, is a mistake in the call and gets a different status.
  EXPECT_EQ(quavertone_open(nullptr, 0, nullptr, &handle, nullptr, 0), QUAVERTONE_NOT_A_SONG);

  // One byte over 2^20.
  bytes.assign((1u << 20) + 1, 0);
  EXPECT_EQ(quavertone_open(bytes.data(), bytes.size(), nullptr, &handle, message, sizeof message),
            QUAVERTONE_TOO_LARGE);
  EXPECT_STREQ(message, "larger than a song can be");

  EXPECT_EQ(quavertone_open(nullptr, 5000, nullptr, &handle, nullptr, 0), QUAVERTONE_BAD_ARGUMENT);
  EXPECT_EQ(quavertone_open(bytes.data(), 5000, nullptr, nullptr, nullptr, 0),
            QUAVERTONE_BAD_ARGUMENT);
  // A null handle is answered, not followed: no frames, a bad-argument status, an empty message,
  // and a close that does nothing.
  EXPECT_EQ(quavertone_render_s16(nullptr, nullptr, 10), 0u);
  EXPECT_EQ(quavertone_seek(nullptr, 0), QUAVERTONE_BAD_ARGUMENT);
  EXPECT_EQ(quavertone_get_facts(nullptr, nullptr), QUAVERTONE_BAD_ARGUMENT);
  EXPECT_STREQ(quavertone_last_message(nullptr), "");
  quavertone_close(nullptr);
}

TEST(Library, RefusesSettingsOutOfRangeAndKeepsItsOwn) {
  const quavertone_settings good = Settings(22050, 1);
  Song song("march.hsc", &good);
  int16_t piece[100];
  // Moves the position to 100, so the checks after the loop can tell whether a refused configure
  // disturbed it.
  ASSERT_EQ(quavertone_render_s16(song.handle, piece, 100), 100u);
  // Each entry breaks one rule and keeps the others: rate, channels, passes, then seconds. NaN
  // needs its own entry because it compares false with every bound, so a test for "too small or
  // too large" alone would let it in.
  const std::vector<quavertone_settings> bad = {
      Settings(7999, 1),
      Settings(384001, 1),
      Settings(48000, 0),
      Settings(48000, 3),
      Settings(48000, 1, 0),
      Settings(48000, 1, 1000001),
      Settings(48000, 1, 1, true, 0),
      Settings(48000, 1, 1, true, 86401),
      Settings(48000, 1, 1, true, std::nan("")),
  };
  for (const quavertone_settings& s : bad) {
    SCOPED_TRACE(std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) + " channels, " +
                 std::to_string(s.passes) + " passes, " + std::to_string(s.max_seconds) + " s");
    EXPECT_EQ(quavertone_configure(song.handle, &s), QUAVERTONE_BAD_SETTING);
    // The reason for the refusal must be readable from the handle, which stays usable.
    EXPECT_STRNE(quavertone_last_message(song.handle), "");
    quavertone* none = nullptr;
    const std::vector<uint8_t> bytes = ReadBytes(kSongs + "march.hsc");
    EXPECT_EQ(quavertone_open(bytes.data(), bytes.size(), &s, &none, nullptr, 0),
              QUAVERTONE_BAD_SETTING);
    EXPECT_EQ(none, nullptr);
  }
  quavertone_settings kept;
  quavertone_get_settings(song.handle, &kept);
  EXPECT_EQ(kept.rate, 22050u);
  EXPECT_EQ(quavertone_tell(song.handle), 100u);
  // Good new settings start again at frame 0 with the new length.
  const quavertone_settings stereo = Settings(0, 2, 1, false);
  ASSERT_EQ(quavertone_configure(song.handle, &stereo), QUAVERTONE_OK);
  EXPECT_EQ(quavertone_tell(song.handle), 0u);
  // RenderAll begins at the current position, so this also depends on the configure having gone
  // back to frame 0.
  EXPECT_TRUE(song.RenderAll() ==
              ProgramSamples("march.hsc", "--rate=native --channels=2 --no-fade"));
}

// The facts that --info gives: "key: value" lines.
std::map<std::string, std::string> InfoOf(const std::string& song) {
  std::map<std::string, std::string> facts;
  const std::string text = RunProgram("--info " + kSongs + song);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // On a last line without a newline, end is npos and the oversized length simply takes the rest
    // of the text.
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    // Splits at the first colon and space, so later ones stay in the value: "orders: 12" is stored
    // as "12" under "orders".
    if (colon != std::string::npos) facts[line.substr(0, colon)] = line.substr(colon + 2);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return facts;
}

// Gives a number the two decimals with which it is compared as text against the program's output.
std::string TwoPlaces(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

TEST(Library, FactsAreThoseOfInfo) {
  for (const char* name : {"march.hsc", "greensleeves.hsc", "minuet.hsc"}) {
    SCOPED_TRACE(name);
    Song song(name);
    quavertone_facts facts;
    ASSERT_EQ(quavertone_get_facts(song.handle, &facts), QUAVERTONE_OK);
    std::map<std::string, std::string> info = InfoOf(name);
    // A key that the program did not print reads as an empty string, so the comparison fails
    // instead of throwing.
    EXPECT_EQ(std::to_string(facts.orders), info["orders"]);
    EXPECT_EQ(std::to_string(facts.patterns), info["patterns"]);
    EXPECT_EQ(std::to_string(facts.instruments), info["instruments"]);
    EXPECT_EQ(facts.loops ? std::to_string(facts.loop_order) : "none", info["loop_order"]);
    EXPECT_EQ(facts.loops ? std::to_string(facts.loop_row) : "none", info["loop_row"]);
    EXPECT_EQ(TwoPlaces(facts.pass_seconds), info["pass_seconds"]);
    EXPECT_EQ(TwoPlaces(facts.seconds), info["render_seconds"]);
    // The song was opened with null settings, so this rate and the single channel are the
    // library's defaults.
    EXPECT_EQ(facts.rate, 48000u);
    EXPECT_EQ(facts.channels, 1u);
    // The frame count is the length rounded to the nearest frame: 1.50001 s is 72000.48 frames,
    // which gives 72000.
    EXPECT_EQ(facts.frames, static_cast<uint64_t>(facts.seconds * 48000 + 0.5));
  }
  EXPECT_STREQ(quavertone_version(), QT_VERSION);
}

// Each handle holds all its state: two songs rendered on two threads at once give what each
// gives alone.
TEST(Library, HandlesOnTwoThreadsAtOnce) {
  const quavertone_settings settings = Settings(44100, 2, 1, true, 15);
  std::vector<int16_t> alone[2];
  const char* names[2] = {"march.hsc", "minuet.hsc"};
  // The temporary Song closes its handle at the end of the statement, so the first song is
  // finished before the second is opened.
  for (int i = 0; i < 2; ++i) alone[i] = Song(names[i], &settings).RenderAll();
  std::vector<int16_t> together[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the thread runs. The rest
    // is shared by reference, which holds because the threads are joined before those variables go
    // away.
    threads.emplace_back([&, i] {
      Song song(names[i], &settings);
      // A jump to 5 s and back disturbs the handle's state while the other thread works; the
      // render must still match an untouched one.
      quavertone_seek(song.handle, 44100 * 5);
      quavertone_seek(song.handle, 0);
      // Each thread writes its own element, so no lock is needed, and the results are read only
      // after the joins.
      together[i] = song.RenderAll({777});
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(together[i] == alone[i]) << names[i];
}

}  // namespace
