// The GStreamer element from the build folder (GST_PLUGIN_PATH, set by the test run), used by
// GStreamer's own programs and by playbin as a player uses it. Its samples are compared with
// libquavertone's, which equal those of --render (tests/lib).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quavertone/quavertone.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

// Checks the quavertonedec element from outside, through GStreamer's command-line tools, and from
// inside, through pipelines built in this process. Most tests follow one path: run the element
// over a song, collect its samples or its reported length, and compare them with what
// libquavertone gives for the same file and settings. The fixture has to run first, since it
// initialises GStreamer and creates the scratch folder that the tests write into under fixed
// names. Tests that need a tool skip themselves where it is not installed.
const std::string kSongs = std::string(QT_SOURCE_DIR) + "/songs/";
const std::string kScratch = std::string(QT_BINARY_DIR) + "/gst-test-files/";

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Standard error is appended after standard output, so a search finds a text in either stream, but
// the order in which the two were written is lost.
RunResult RunCommand(const std::string& command) {
  const qt_test::ProgramRun run = qt_test::RunShell(command);
  return {run.status, run.out + run.err};
}

// gst-launch-1.0 now and then never ends after decodebin fails to type a file (seen with
// no plugin of ours installed too), so a run that outlives its minute is tried again.
RunResult RunTimed(const std::string& command) {
  RunResult result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // With exec the shell is replaced by timeout instead of waiting as its parent.
    result = RunCommand("exec timeout 60 " + command);
    // timeout exits with 124 when it had to stop the command. Any other status, a failure
    // included, is the command's own answer and ends the loop; after three timeouts the last
    // result is returned with its 124.
    if (result.status != 124) break;
  }
  return result;
}

// The shell's own "command -v" looks the program up on the path without starting it.
bool Have(const char* program) {
  return RunCommand(std::string("command -v ") + program).status == 0;
}

using qt_test::ReadBytes;

// The bytes of a WAV file's data chunk.
std::vector<uint8_t> WavData(const std::string& path) {
  const std::vector<uint8_t> file = ReadBytes(path);
  // The chunks start after the 12 bytes of "RIFF", the total size and "WAVE".
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size = 0;
    // The size field may lie at any alignment, so it is copied out. It is little-endian in the
    // file and is taken as it stands, which assumes a little-endian machine.
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      // The end is held to the file's size in case the header claims more. With 100 bytes in the
      // file, the chunk at 36 and a stated size of 80, the sum is 124, so the copy runs from 44 to
      // 100.
      return std::vector<uint8_t>(
          file.begin() + static_cast<std::ptrdiff_t>(at + 8),
          file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(file.size(), at + 8 + size)));
    }
    // Chunks are padded to an even length, and the pad byte is not in the stated size: a chunk of
    // 5 bytes moves the position by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// The library's default settings at this rate (0: native) and channel count.
quavertone_settings Settings(uint32_t rate, uint32_t channels) {
  // Filling in the defaults first gives the fields not set here, such as passes and fade, valid
  // values.
  quavertone_settings settings;
  quavertone_default_settings(&settings);
  settings.rate = rate;
  settings.channels = channels;
  return settings;
}

// The library's handle on a song (a path), or null (a failed expectation).
quavertone* OpenSong(const std::string& path, const quavertone_settings& settings) {
  // The bytes are gone once this function returns while the handle lives on, so callers rely on an
  // open song not needing them. The caller must close the handle.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  quavertone* handle = nullptr;
  EXPECT_EQ(quavertone_open(bytes.data(), bytes.size(), &settings, &handle, nullptr, 0),
            QUAVERTONE_OK);
  return handle;
}

// The library's facts of a song (a path) at its default settings.
quavertone_facts LibraryFacts(const std::string& path) {
  // Zeroed, so a song that fails to open yields zeros after the failed expectation.
  quavertone_facts facts{};
  quavertone* handle = OpenSong(path, Settings(48000, 1));
  if (!handle) return facts;
  EXPECT_EQ(quavertone_get_facts(handle, &facts), QUAVERTONE_OK);
  quavertone_close(handle);
  return facts;
}

// The whole song (a path) through the library, as 16-bit samples.
std::vector<int16_t> LibrarySamples(const std::string& path, const quavertone_settings& settings) {
  quavertone* handle = OpenSong(path, settings);
  if (!handle) return {};
  std::vector<int16_t> all;
  std::vector<int16_t> piece(8192 * settings.channels);
  // The count is in frames and a count of 0 ends the loop. The buffer holds 8192 frames, which is
  // 16384 values in stereo, and only the part filled this time is appended.
  while (size_t got = quavertone_render_s16(handle, piece.data(), 8192)) {
    all.insert(all.end(), piece.begin(),
               piece.begin() + static_cast<std::ptrdiff_t>(got * settings.channels));
  }
  quavertone_close(handle);
  return all;
}

// Takes a file name inside kSongs, where the overload above takes a full path.
std::vector<int16_t> LibrarySamples(const std::string& song, uint32_t rate, uint32_t channels) {
  return LibrarySamples(kSongs + song, Settings(rate, channels));
}

// The length that gst-discoverer-1.0 reports, in seconds; -1 when it reports none.
double DiscoveredSeconds(const std::string& output) {
  unsigned hours = 0, minutes = 0;
  double seconds = 0;
  const size_t at = output.find("Duration: ");
  // "Duration: 0:01:30.500000000" gives 0, 1 and 30.5, so 90.5 seconds. Fewer than three numbers
  // read counts as no length.
  if (at == std::string::npos ||
      std::sscanf(output.c_str() + at, "Duration: %u:%u:%lf", &hours, &minutes, &seconds) != 3) {
    return -1;
  }
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Shared ground for the tests: GStreamer is initialised once for the suite, and the element is
// looked up before each test.
class HscElement : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    std::filesystem::create_directories(kScratch);
  }
  void SetUp() override {
    // Asks for version 1.0.0 or later. A fatal failure in SetUp keeps the test body from running,
    // so a wrong plugin path shows as this one message.
    if (!gst_registry_check_feature_version(gst_registry_get(), "quavertonedec", 1, 0, 0)) {
      GTEST_FAIL() << "the element is not found on GST_PLUGIN_PATH";
    }
  }
};

TEST_F(HscElement, InspectListsTheElementWithItsProperties) {
  if (!Have("gst-inspect-1.0")) GTEST_SKIP() << "no gst-inspect-1.0";
  const RunResult result = RunCommand("gst-inspect-1.0 quavertonedec");
  ASSERT_EQ(result.status, 0) << result.output;
  for (const char* part : {"audio/x-hsc", "passes", "fade", "S16LE", "F32LE"}) {
    EXPECT_NE(result.output.find(part), std::string::npos) << part;
  }
}

// gst-launch through decodebin and wavenc gives the library's samples, which are --render's.
TEST_F(HscElement, LaunchLineWritesTheSamplesOfTheRender) {
  if (!Have("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
  struct Case {
    const char* caps;
    uint32_t rate, channels;
  };
  for (const Case& c : {Case{"format=S16LE,rate=48000,channels=1", 48000, 1},
                        Case{"format=S16LE,rate=44100,channels=2", 44100, 2}}) {
    SCOPED_TRACE(c.caps);
    const std::string out = kScratch + "launch.wav";
    // The caps after audioconvert pin the format, rate and channels that reach wavenc. Without
    // them negotiation could settle on others and the byte comparison would mean nothing.
    const RunResult result = RunCommand("gst-launch-1.0 -q filesrc location=" + kSongs +
                                        "march.hsc ! decodebin ! audioconvert ! audio/x-raw," +
                                        c.caps + " ! wavenc ! filesink location=" + out);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<uint8_t> data = WavData(out);
    const std::vector<int16_t> expected = LibrarySamples("march.hsc", c.rate, c.channels);
    // Two bytes per sample. The sizes must agree before memcmp, which would otherwise read past
    // the shorter buffer.
    ASSERT_EQ(data.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(data.data(), expected.data(), data.size()), 0);
  }
}

TEST_F(HscElement, DiscovererReportsThePlannedLengthAndTheTitle) {
  if (!Have("gst-discoverer-1.0")) GTEST_SKIP() << "no gst-discoverer-1.0";
  // A name is data: a control character in it reaches no terminal through the title.
  const std::string strange = kScratch + "red\x1b[31m.hsc";
  // Overwriting lets the test run again over a scratch folder left by an earlier run.
  std::filesystem::copy_file(kSongs + "march.hsc", strange,
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::string path;
    const char* title;
  };
  // The titles are the file names without .hsc. In the third the escape byte becomes "?", and
  // "[31m" stays as ordinary text.
  for (const Case& c : {Case{kSongs + "march.hsc", "march"}, Case{kSongs + "minuet.hsc", "minuet"},
                        Case{strange, "red?[31m"}}) {
    SCOPED_TRACE(c.title);
    const RunResult result = RunCommand("gst-discoverer-1.0 -v '" + c.path + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    const quavertone_facts facts = LibraryFacts(c.path);
    EXPECT_NEAR(DiscoveredSeconds(result.output), facts.seconds, 0.001) << result.output;
    // The newline closes the match, so a longer title that merely begins with the expected one is
    // not accepted.
    EXPECT_NE(result.output.find(std::string("title: ") + c.title + "\n"), std::string::npos)
        << result.output;
  }
}

// A song of whole patterns is found by its length under any name; a damaged one (the library
// still plays it, as --render does) by the name .hsc.
TEST_F(HscElement, SongsAreFoundByTheirLengthOrByTheirName) {
  if (!Have("gst-discoverer-1.0")) GTEST_SKIP() << "no gst-discoverer-1.0";
  const std::vector<uint8_t> march = ReadBytes(kSongs + "march.hsc");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // march.dat can only be recognised by its length. The 1600 zero bytes are 13 more than the 1587
  // the library needs to open a song, so that file relies on its name.
  const std::vector<Case> cases = {
      {"march.dat", march},
      {"damaged.hsc", std::vector<uint8_t>(1600, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = kScratch + c.name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the discoverer opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    const RunResult result = RunCommand("gst-discoverer-1.0 " + path);
    ASSERT_EQ(result.status, 0) << result.output;
    const quavertone_facts facts = LibraryFacts(path);
    EXPECT_NEAR(DiscoveredSeconds(result.output), facts.seconds, 0.001) << result.output;
  }
}

// The properties reach the library, and float samples are the 16-bit ones scaled.
TEST_F(HscElement, PassesFadeAndFloatSamplesAreTheLibrarys) {
  if (!Have("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
  const std::string out = kScratch + "float.wav";
  // The element is named directly so that its properties can be set in the launch line. With no
  // audioconvert behind it, the element itself has to deliver float stereo at 22050 Hz.
  const RunResult result =
      RunCommand("gst-launch-1.0 -q filesrc location=" + kSongs +
                 "greensleeves.hsc ! quavertonedec passes=2 fade=false ! "
                 "audio/x-raw,format=F32LE,rate=22050,channels=2 ! wavenc ! filesink location=" +
                 out);
  ASSERT_EQ(result.status, 0) << result.output;
  quavertone_settings settings = Settings(22050, 2);
  settings.passes = 2;
  settings.fade = 0;
  const std::vector<int16_t> expected = LibrarySamples(kSongs + "greensleeves.hsc", settings);
  const std::vector<uint8_t> data = WavData(out);
  ASSERT_EQ(data.size(), expected.size() * sizeof(float));
  std::vector<float> floats(expected.size());
  std::memcpy(floats.data(), data.data(), data.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Exact equality holds because a 16-bit value fits a float's mantissa and 32768 is a power of
    // two, so the division loses nothing: 16384 gives exactly 0.5.
    ASSERT_EQ(floats[i], expected[i] / 32768.0f) << i;
  }
}

TEST_F(HscElement, JunkIsAnErrorWithTheReason) {
  if (!Have("gst-launch-1.0")) GTEST_SKIP() << "no gst-launch-1.0";
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The first text is 10 characters long, the second exceeds 2^20 bytes by 100, and the third is
  // one byte under the 1587 minimum.
  const std::vector<Case> cases = {
      {"short.hsc", "not a song", "not a song: 10 bytes"},
      {"large.hsc", std::string((1u << 20) + 100, '\0'), "larger than a song can be"},
      {"one_byte_short.hsc", std::string(1586, '\0'), "not a song: 1586 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = kScratch + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    const RunResult result =
        RunTimed("gst-launch-1.0 filesrc location=" + path + " ! decodebin ! fakesink");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
  }
}

// The element's output through an app sink: the rate and channels asked for, 16-bit.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description) {
    // Parsing can set an error and still return a pipeline, so the error is checked and freed on
    // its own and the pipeline is kept for the destructor.
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
  }
  ~Pipeline() {
    if (!pipeline_) return;
    // An element must be brought down to the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  GstElement* Get() const { return pipeline_; }
  // Waits for the state change to end (a generous deadline for a loaded machine).
  bool Settle(GstState state) {
    // The change may go on in the background, so the outcome is read from the wait below and not
    // from this call.
    gst_element_set_state(pipeline_, state);
    return gst_element_get_state(pipeline_, nullptr, nullptr, 60 * GST_SECOND) ==
           GST_STATE_CHANGE_SUCCESS;
  }
  bool Seek(GstClockTime at) {
    // The flush drops data already queued for the old position, and the accurate flag asks for the
    // exact time. A flushed pipeline has to fill its sink again, hence the wait before the seek
    // counts as done.
    return gst_element_seek_simple(
               pipeline_, GST_FORMAT_TIME,
               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at) &&
           gst_element_get_state(pipeline_, nullptr, nullptr, 60 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
  }
  std::string ErrorMessage() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Does not wait: it takes the first error already on the bus and discards other messages in
    // front of it. With no error there the text stays empty.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    std::string text;
    if (message) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      text = error->message;
      g_error_free(error);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
  }

 private:
  GstElement* pipeline_ = nullptr;
};

// The next `count` samples from the app sink (fewer at the end).
std::vector<int16_t> Pull(GstElement* sink, size_t count) {
  std::vector<int16_t> samples;
  while (samples.size() < count) {
    // Null means the end of the stream or a minute without data; either way what was gathered so
    // far is returned.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 60 * GST_SECOND);
    if (!sample) break;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const auto* data = reinterpret_cast<const int16_t*>(map.data);
    // Reads the buffer as 16-bit values, so the sink's caps must ask for S16LE. The samples are
    // copied before the buffer is unmapped.
    samples.insert(samples.end(), data, data + map.size / 2);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  // The last buffer can run past the count and its surplus is dropped, so a second Pull would not
  // continue exactly where this one stopped. The caller seeks before each one.
  samples.resize(std::min(samples.size(), count));
  return samples;
}

TEST_F(HscElement, AFlushingSeekGivesTheSamplesOfAPlayFromTheStart) {
  const std::vector<int16_t> reference = LibrarySamples("minuet.hsc", 44100, 2);
  // With sync=false the sink hands out buffers as fast as they come instead of at playing speed.
  Pipeline pipeline("filesrc location=" + kSongs +
                    "minuet.hsc ! decodebin ! appsink name=out sync=false "
                    "caps=audio/x-raw,format=S16LE,rate=44100,channels=2");
  ASSERT_TRUE(pipeline.Settle(GST_STATE_PAUSED)) << pipeline.ErrorMessage();
  // The lookup returns a new reference, which is given back at the end of the test.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.Get()), "out");
  ASSERT_TRUE(pipeline.Settle(GST_STATE_PLAYING));
  for (const double seconds : {10.0, 33.3, 0.0, 61.5}) {
    SCOPED_TRACE(seconds);
    ASSERT_TRUE(pipeline.Seek(static_cast<GstClockTime>(std::llround(seconds * GST_SECOND))));
    // The same time as a frame index: 33.3 s is frame 1468530, so the comparison starts at value
    // 2937060 of the interleaved reference.
    const auto frame = static_cast<size_t>(std::llround(seconds * 44100));
    const std::vector<int16_t> got = Pull(sink, 2 * 20000);
    ASSERT_EQ(got.size(), 2u * 20000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(),
                           reference.begin() + static_cast<std::ptrdiff_t>(2 * frame)));
  }
  gst_object_unref(sink);
}

TEST_F(HscElement, PlaybinSeeksAndReadsThePosition) {
  const std::string uri = "file://" + kSongs + "march.hsc";
  // Fake sinks for both sound and picture let playbin run on a machine with no audio device or
  // display.
  Pipeline pipeline("playbin uri=" + uri +
                    " audio-sink=\"fakesink sync=false\" video-sink=\"fakesink sync=false\"");
  ASSERT_TRUE(pipeline.Settle(GST_STATE_PAUSED)) << pipeline.ErrorMessage();
  gint64 duration = 0;
  ASSERT_TRUE(gst_element_query_duration(pipeline.Get(), GST_FORMAT_TIME, &duration));
  const quavertone_facts facts = LibraryFacts(kSongs + "march.hsc");
  EXPECT_NEAR(static_cast<double>(duration) / GST_SECOND, facts.seconds, 0.001);
  // The pipeline stays paused, so the position does not move on after the seek and can be compared
  // with 30 s closely.
  ASSERT_TRUE(pipeline.Seek(30 * GST_SECOND));
  gint64 position = -1;
  ASSERT_TRUE(gst_element_query_position(pipeline.Get(), GST_FORMAT_TIME, &position));
  EXPECT_NEAR(static_cast<double>(position) / GST_SECOND, 30.0, 0.001);
}

}  // namespace
