/*
 * Runs the renderer from song bytes to finished sound files and checks each stage. Songs come from
 * the builder or the source tree; the early tests feed them to the walk that finds the loop and to
 * the plan that turns it into a fade tick and an end sample. The file tests then go through whole
 * requests with an output stream for messages, and compare exit status, message text and the file
 * read back. Lengths are reckoned in timer ticks or in samples at 49716 Hz, so most expected
 * values are built from a tick count. Tests that need audible output skip themselves when the chip
 * gives only zeros. The batch tests at the end render the same folder with one job and with
 * several and demand equal bytes.
 */
#include "render/render.h"
#include "host/render/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/opl_log.h"
#include "entry/version.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "pc/sound_formats.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"
#include "tests/common/song_builder.h"
#include "tests/common/test_folder.h"

namespace {

namespace fs = std::filesystem;
using qt_test::SongBuilder;

// A fresh directory per test, removed afterwards.
class RenderFiles : public qt_test::TestFolder {
 protected:
  RenderFiles() : TestFolder("qt_render") {}
  // Gives the owner access to the locked song again before the base class cleans up. Only one test
  // makes that file, so in the others the call fails, and the error code takes that failure
  // instead of an exception.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "in" / "locked.hsc", fs::perms::owner_all, ignored);
    TestFolder::TearDown();
  }
  // Makes the parent folders first, so a name such as "in/a.hsc" works in an empty test folder.
  // The stream is closed when the function returns, so the caller gets the path of a complete
  // file.
  std::string WriteSong(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
};

// What a sound file says about itself. The zeros are what a file that could not be opened leaves,
// so comparing any of them with a real rate or length fails.
struct SoundFacts {
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Reads a whole file through libsndfile, which converts any format to 16 bits. The result stays
// all zero if the file does not open.
SoundFacts ReadSound(const std::string& path) {
  SoundFacts facts;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return facts;
  facts.rate = info.samplerate;
  facts.channels = info.channels;
  facts.frames = info.frames;
  // The buffer is counted in single samples, the read below in frames: 100 stereo frames need 200
  // elements.
  facts.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, facts.samples.data(), info.frames);
  sf_close(file);
  return facts;
}

// Songs of the source tree, found through the path the build defines, so the tests do not depend
// on the working directory.
std::string SongPath(const std::string& name) {
  return std::string(QT_SOURCE_DIR) + "/songs/" + name;
}

// Renders straight into memory, with no file, resampling or second channel between, which lets a
// test compare samples at 49716 Hz one by one. The callback accepts each block by returning true.
std::vector<int16_t> RenderNative(const replayer::SongImage& image,
                                  const render::RenderPlan& plan) {
  std::vector<int16_t> samples;
  render::RenderSong(image, plan, [&](const int16_t* s, size_t n) {
    samples.insert(samples.end(), s, s + n);
    return true;
  });
  return samples;
}

// ---- Where a song loops ------------------------------------------------------------------

struct LoopCase {
  const char* what;
  SongBuilder song;
  // Where the song comes back to, as a position in the order list and a row of its pattern.
  uint8_t loopOrder, loopRow;
  // loopTick is when that row starts for the second time in the same state, firstTick when it did
  // so first. Their difference is the length of one repeat.
  uint64_t loopTick, firstTick;
};

// The first row starts at tick 1 and rows last 2 ticks until a speed change, so an empty 64-row
// pattern comes round at 1 + 64 * 2 = 129. With the break, one row of the second pattern is played
// as well: 65 rows, tick 131. With the jump to position 1 the first pattern is not repeated, so
// the repeat runs from tick 129 to 257.
TEST(SongWalk, FindsTheFirstRepeatedRowStart) {
  std::vector<LoopCase> cases = {
      {"one empty pattern", SongBuilder(1).Orders({0x00, 0xFF}), 0, 0, 1 + 64 * 2, 1},
      {"a break on row 0 of the second pattern",
       SongBuilder(2).Orders({0x00, 0x01, 0xFF}).Cell(1, 0, 4, 0, 0x01), 0, 0, 1 + 65 * 2, 1},
      {"a jump back to position 1", SongBuilder(2).Orders({0x00, 0x01, 0x81}), 1, 0, 1 + 128 * 2,
       1 + 64 * 2},
      // Row 0 starts at speed 2 and sets 4: the song comes back to row 0 at speed 4, a state
      // not seen before, so the loop point is row 1.
      {"a speed change", SongBuilder(1).Orders({0x00, 0xFF}).Cell(0, 0, 8, 0, 0xF3), 0, 1,
       1 + 4 + 64 * 4, 5},
  };
  // The limit of 100000 ticks is far above the longest case, 261 ticks, so a walk without a loop
  // here means that the repeat was not recognised.
  for (const LoopCase& c : cases) {
    const render::SongWalk walk = render::WalkSong(c.song.Image(), 100000);
    // Has to stop the test on failure, since the lines below read through loopPoint.
    ASSERT_TRUE(walk.Loops()) << c.what;
    EXPECT_EQ(walk.loopPoint->orderPos, c.loopOrder) << c.what;
    EXPECT_EQ(walk.loopPoint->row, c.loopRow) << c.what;
    EXPECT_EQ(walk.loopPoint->tick, c.loopTick) << c.what;
    EXPECT_EQ(walk.loopFirstTick, c.firstTick) << c.what;
  }
}

// The song would loop at tick 129, but the walk may go only to 50. Rows start at ticks 1, 3, 5 and
// so on to 49, which makes 25, and the rows found so far are kept although there is no loop point.
TEST(SongWalk, GivesUpAtItsLimit) {
  const render::SongWalk walk = render::WalkSong(SongBuilder(1).Orders({0x00, 0xFF}).Image(), 50);
  EXPECT_FALSE(walk.Loops());
  EXPECT_EQ(walk.rows.size(), 25u);
}

// ---- How long a render is ------------------------------------------------------------------

TEST(RenderPlan, PassesFadeAndCap) {
  // A walk filled in by hand, so the plan is tested without a song. The first pass ends at tick
  // 110 and each further one adds 110 - 10 = 100: three passes end at 110 + 2 * 100 = 310, and the
  // fade takes 63 ticks after that.
  render::SongWalk walk;
  walk.loopFirstTick = 10;
  walk.loopPoint = render::RowStart{110, 0, 0, 2};  // a 109-tick first pass, 100 a repeat
  struct Case {
    const char* what;
    uint32_t loops;
    bool fade;
    double maxSeconds;
    // fadeTick is 0 when no fade is asked for. It keeps its value when the cap ends the render
    // before the fade is reached, as in the two-second case.
    uint64_t fadeTick, endSample;
    render::RenderEnding ending;
  };
  // In the last case four billion passes of 100 ticks cannot fit into 60 seconds. The expected
  // fade tick shows that the plan stops counting passes at the walk length for the cap, added to
  // the first pass, instead of multiplying out.
  const Case cases[] = {
      {"one pass and the fade", 1, true, 1800, 110, pc::TimerTickSample(110 + 63),
       render::RenderEnding::kFade},
      {"three passes and the fade", 3, true, 1800, 310, pc::TimerTickSample(310 + 63),
       render::RenderEnding::kFade},
      {"no fade", 2, false, 1800, 0, pc::TimerTickSample(210), render::RenderEnding::kLoopPoint},
      {"the cap comes first", 1, true, 2, 110, 2 * 49716, render::RenderEnding::kCap},
      {"more passes than fit", 4000000000u, true, 60, 110 + render::WalkTicksFor(60), 60 * 49716,
       render::RenderEnding::kCap},
  };
  for (const Case& c : cases) {
    render::RenderSettings settings;
    settings.loops = c.loops;
    settings.fade = c.fade;
    settings.maxSeconds = c.maxSeconds;
    const render::RenderPlan plan = render::PlanRender(walk, settings);
    EXPECT_EQ(plan.fadeTick, c.fadeTick) << c.what;
    EXPECT_EQ(plan.endSample, c.endSample) << c.what;
    EXPECT_EQ(plan.ending, c.ending) << c.what;
  }
  // A walk that found no loop has no tick to end or fade at, so the cap alone sets the length: 3
  // seconds are 3 * 49716 samples.
  render::RenderSettings settings;
  settings.maxSeconds = 3;
  const render::RenderPlan endless = render::PlanRender(render::SongWalk{}, settings);
  EXPECT_EQ(endless.endSample, 3u * 49716);
  EXPECT_EQ(endless.ending, render::RenderEnding::kCap);
}

// ---- Files ---------------------------------------------------------------------------------

TEST_F(RenderFiles, FileHoldsOnePassAndTheFadeInTheAskedShape) {
  const std::string small = WriteSong("in/small.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  struct Case {
    std::string song;
    const char* name;
    // Without a value the file keeps the chip's own rate, 49716 Hz.
    std::optional<uint32_t> rate;
    uint32_t channels;
  };
  const Case cases[] = {{SongPath("minuet.hsc"), "out.wav", 48000, 1},
                        {SongPath("march.hsc"), "native.wav", std::nullopt, 1},
                        {small, "out.flac", 44100, 2},
                        {small, "out.ogg", 48000, 1},
                        {small, "OUT.WAV", 22050, 2}};
  // One timer tick in seconds, about 0.055, used as the tolerance for the length. Resampling may
  // change the count of frames a little, but a missing or extra tick would go beyond it.
  const double tick = 65536.0 / 1193182.0;
  for (const Case& c : cases) {
    std::string error;
    auto image = render::ReadSong(c.song, error);
    ASSERT_TRUE(image) << error;
    const render::SongWalk walk = render::WalkSong(*image, render::WalkTicksFor(1800));
    ASSERT_TRUE(walk.Loops());
    // Expected length of one pass and the 63-tick fade, in seconds, so that one figure serves
    // files of any rate.
    const double passAndFade =
        render::SamplesToSeconds(pc::TimerTickSample(walk.loopPoint->tick + 63));

    render::RenderRequest request;
    request.songPath = c.song;
    request.outPath = Path(c.name);
    request.settings.rate = c.rate;
    request.settings.channels = c.channels;
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0)
        << c.name << ": " << err.str();
    EXPECT_NE(err.str().find("ended with the fade"), std::string::npos) << err.str();
    const SoundFacts facts = ReadSound(request.outPath);
    const int rate = static_cast<int>(c.rate.value_or(49716));
    EXPECT_EQ(facts.rate, rate) << c.name;
    EXPECT_EQ(facts.channels, static_cast<int>(c.channels)) << c.name;
    EXPECT_NEAR(static_cast<double>(facts.frames) / rate, passAndFade, tick) << c.name;
    // Ogg Vorbis is lossy, so its two channels need not decode to equal samples. WAV and FLAC give
    // back exactly what was written, so there left and right must match.
    if (c.channels == 2 && std::string(c.name).find(".ogg") == std::string::npos) {
      // Steps by frames of two samples. Writing the bound as i + 1 < size also holds for an empty
      // file, where size - 1 would wrap around.
      for (size_t i = 0; i + 1 < facts.samples.size(); i += 2) {
        ASSERT_EQ(facts.samples[i], facts.samples[i + 1]) << c.name << " frame " << i / 2;
      }
    }
  }
}

// Every format of the table is written under its extension and is its kind of file: a format
// added to pc::kSoundFormats needs its row here, with the bytes its files begin with.
TEST_F(RenderFiles, EveryFormatWritesItsKindOfFile) {
  struct Case {
    const char* name;
    // The bytes at the start of a file that mark its kind, compared as raw text.
    std::string magic;
  };
  const Case cases[] = {{"wav", "RIFF"}, {"flac", "fLaC"}, {"ogg", "OggS"}, {"vgm", "Vgm "}};
  // Goes over the program's table rather than the cases above, so a format without a case is
  // noticed.
  for (const pc::SoundFormat& row : pc::kSoundFormats) {
    // Making one side a std::string makes this a comparison of text, not of addresses.
    const Case* c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& one) {
      return one.name == std::string(row.name);
    });
    // Must stop the test: the end of the array is not a case, and c is read below.
    ASSERT_NE(c, std::end(cases)) << row.name << " has no case";
    render::RenderRequest request;
    request.songPath = SongPath("minuet.hsc");
    request.outPath = Path(std::string("minuet") + row.extension);
    // Half a second is enough, since only the first bytes are looked at.
    request.settings.maxSeconds = 0.5;
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0) << row.name << err.str();
    const std::string bytes = qt_test::ReadFile(request.outPath);
    EXPECT_GT(bytes.size(), c->magic.size()) << row.name;
    EXPECT_EQ(bytes.substr(0, c->magic.size()), c->magic) << row.name;
    // The table also has to agree with both lookups: by the format's name, and by the output path
    // when no format is given.
    EXPECT_EQ(pc::FormatForName(row.name), row.format);
    EXPECT_EQ(render::FormatToWrite(request.outPath, std::nullopt), row.format);
  }
}

TEST_F(RenderFiles, EndsAsAskedAndSaysSo) {
  struct Case {
    uint32_t loops;
    bool fade;
    double seconds;
    // The phrase on err that tells how the render ended.
    const char* said;
  };
  // The song's pass is 128 ticks, about 7 seconds, so a cap of 5 seconds falls inside the first
  // pass while 1800 is never reached.
  const Case cases[] = {{2, true, 1800, "ended with the fade"},
                        {1, false, 1800, "ended at the loop point"},
                        {1, true, 5, "ended at the length limit"}};
  const std::string song =
      WriteSong("in/plain.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());  // 128-tick pass
  for (const Case& c : cases) {
    render::RenderRequest request;
    request.songPath = song;
    request.outPath = Path("out.wav");
    // Without resampling the frames of the file are the plan's samples, so the lengths below can
    // be compared exactly and not within a tolerance.
    request.settings.rate = std::nullopt;
    request.settings.loops = c.loops;
    request.settings.fade = c.fade;
    request.settings.maxSeconds = c.seconds;
    request.force = true;  // each case replaces the last one's file
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0) << err.str();
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    // The cap is told apart by its seconds: 5 * 49716 = 248580 frames. Otherwise the passes start
    // at tick 1: two passes and the fade end at 1 + 256 + 63 = 320, one pass without a fade at
    // 129.
    const uint64_t expected = c.seconds < 10 ? 5 * 49716
                              : c.fade       ? pc::TimerTickSample(1 + 128 * c.loops + 63)
                                             : pc::TimerTickSample(1 + 128 * c.loops);
    EXPECT_EQ(static_cast<uint64_t>(ReadSound(request.outPath).frames), expected) << c.said;
  }
}

// The two refusals have different statuses: 2 for an output name with no known format, 1 for a
// song that cannot be read. In the second the song's name reaches err with its escape byte shown
// as "?", and no output file is made.
TEST_F(RenderFiles, RefusesUnknownNamesAndUnreadableSongs) {
  render::RenderRequest request;
  request.songPath = SongPath("minuet.hsc");
  request.outPath = Path("out.mp3");
  std::ostringstream err;
  EXPECT_EQ(render::RunRender(request, host::OpenSoundFile, err), 2);
  EXPECT_NE(err.str().find("out.mp3"), std::string::npos);

  request.songPath = Path("no\x1b[2Jsuch.hsc");
  request.outPath = Path("out.wav");
  // Empties the messages, so the searches below cannot match the first refusal's text.
  err.str("");
  EXPECT_EQ(render::RunRender(request, host::OpenSoundFile, err), 1);
  EXPECT_NE(err.str().find("no?[2Jsuch.hsc"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
  EXPECT_FALSE(fs::exists(request.outPath));
}

// libvorbis encodes at most 200 kHz; above that the failure is named, not given as a disk
// error, and no file is left.
TEST_F(RenderFiles, OggAboveTheEncodersRatesIsRefusedByName) {
  struct Case {
    uint32_t rate;
    bool written;
  } cases[] = {{200000, true}, {200001, false}, {384000, false}};
  // The first two rates lie on either side of the limit, one hertz apart. The refusal comes with
  // status 1, unlike an extension nobody knows, which gives 2.
  for (const Case& c : cases) {
    render::RenderRequest request;
    request.songPath = SongPath("minuet.hsc");
    request.outPath = Path("rate" + std::to_string(c.rate) + ".ogg");
    request.settings.rate = c.rate;
    request.settings.maxSeconds = 0.1;
    std::ostringstream err;
    EXPECT_EQ(render::RunRender(request, host::OpenSoundFile, err), c.written ? 0 : 1) << c.rate;
    EXPECT_EQ(fs::exists(request.outPath), c.written) << c.rate;
    if (!c.written) {
      EXPECT_NE(err.str().find("OGG Vorbis takes rates up to 200000 Hz"), std::string::npos)
          << err.str();
    }
  }
}

// --format is honoured or refused: standard output takes only the formats that stream (WAV and
// VGM among them), and a name whose extension says another format contradicts it. Nothing is
// written then.
TEST_F(RenderFiles, AFormatTheOutputCannotTakeIsRefused) {
  // The list is taken from the program and put into the expected messages, so one more streaming
  // format does not break the cases below.
  const std::string streams = pc::StreamingTypeNames();
  EXPECT_NE(streams.find("WAV"), std::string::npos) << streams;
  EXPECT_NE(streams.find("VGM"), std::string::npos) << streams;
  struct Case {
    const char* out;
    const char* format;
    std::string shows;
  } cases[] = {
      {"-", "flac", "--render=- writes " + streams + ", not flac"},
      {"-", "ogg", "--render=- writes " + streams + ", not ogg"},
      {"x.wav", "flac", "x.wav names a WAV file, but --format says flac"},
      {"x.flac", "vgm", "x.flac names a FLAC file, but --format says vgm"},
  };
  for (const Case& c : cases) {
    render::RenderRequest request;
    request.songPath = SongPath("minuet.hsc");
    // "-" has to stay as it is to mean standard output; with the folder in front it would be a
    // file name.
    request.outPath = c.out == std::string("-") ? "-" : Path(c.out);
    request.format = c.format;
    std::ostringstream err;
    EXPECT_EQ(render::RunRender(request, host::OpenSoundFile, err), 2) << c.out << " " << c.format;
    // Searched for as a part of the message, since the real one has the test folder's path in
    // front of x.wav.
    EXPECT_NE(err.str().find(c.shows), std::string::npos) << err.str();
    // There is no file to look for when the output was "-".
    if (request.outPath != "-") {
      EXPECT_FALSE(fs::exists(request.outPath)) << c.out;
    }
  }
}

// Points the process's standard output at a file for the length of one render, then reads that
// file as a WAV. The flushes on both sides of the switch keep the test program's own text and the
// sound apart.
TEST_F(RenderFiles, DashWritesWavToStdout) {
  const std::string song = WriteSong("in/plain.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  render::RenderRequest request;
  request.songPath = song;
  request.outPath = "-";
  request.settings.channels = 2;
  const std::string captured = Path("stdout.wav");
  // Text still waiting in the buffer would otherwise be written into the captured file, ahead of
  // the WAV header.
  std::fflush(stdout);
  // A second descriptor for the real standard output, needed to put it back.
  const int saved = dup(STDOUT_FILENO);
  FILE* file = std::fopen(captured.c_str(), "wb");
  dup2(fileno(file), STDOUT_FILENO);
  std::ostringstream err;
  const int status = render::RunRender(request, host::OpenSoundFile, err);
  // Whatever is left in the buffer belongs to the capture, so it must go out before the descriptor
  // is switched back.
  std::fflush(stdout);
  // Restored before the first assertion, so that a failure is reported on the real output and
  // later tests are not captured.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(file);
  ASSERT_EQ(status, 0) << err.str();
  const SoundFacts facts = ReadSound(captured);
  EXPECT_EQ(facts.rate, 48000);
  EXPECT_EQ(facts.channels, 2);
  // No rate was asked for, and the file has 48000 Hz. One pass ends at tick 129, the fade 63 ticks
  // later, and that sample number is scaled from 49716 to 48000 and rounded.
  EXPECT_EQ(facts.frames, std::llround(pc::TimerTickSample(129 + 63) * 48000.0 / 49716));
}

// Four things in turn on one folder: a batch with broken songs, a second run that finds its files
// there, a forced run, and a mask that matches nothing. The runs share one request, so each
// changes only what differs and empties err first.
TEST_F(RenderFiles, RenderDirGoesOnPastBrokenSongsAndKeepsExistingFiles) {
  const std::vector<uint8_t> song = SongBuilder(1).Orders({0x00, 0xFF}).Bytes();
  WriteSong("in/a.hsc", song);
  WriteSong("in/c.hsc", song);
  // Larger than a song can be: found by the mask, refused when read.
  fs::resize_file(WriteSong("in/b.hsc", song), replayer::SongImage::kMaxSongBytes + 1);
  const bool root = geteuid() == 0;  // permissions do not stop root
  if (!root) fs::permissions(WriteSong("in/locked.hsc", song), fs::perms::none);

  render::RenderDirRequest request;
  request.outDir = Path("out");
  request.masks = {Path("in/*.hsc")};
  request.format = "wav";
  request.settings.maxSeconds = 2;
  std::ostringstream err;
  // One failed song makes the status 1, yet the good songs before and after it are written, as the
  // checks below show.
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 1);
  EXPECT_NE(err.str().find("b.hsc"), std::string::npos) << err.str();
  if (!root) {
    EXPECT_NE(err.str().find("locked.hsc"), std::string::npos) << err.str();
  }
  EXPECT_EQ(ReadSound(Path("out/a.wav")).frames, 2 * 48000);
  EXPECT_EQ(ReadSound(Path("out/c.wav")).frames, 2 * 48000);
  EXPECT_FALSE(fs::exists(Path("out/b.wav")));

  // Again: the files are there and stay as they are unless forced.
  request.masks = {Path("in/a.hsc")};
  // A shorter length makes an overwritten file visible: 48000 frames would mean it was replaced,
  // 96000 that it was kept.
  request.settings.maxSeconds = 1;
  err.str("");
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 1);
  EXPECT_NE(err.str().find("exists"), std::string::npos) << err.str();
  EXPECT_EQ(ReadSound(Path("out/a.wav")).frames, 2 * 48000);
  request.force = true;
  request.progress = render::ProgressBar::kOn;
  // The same song by two masks, with force on. It is rendered once, to one output name.
  request.masks = {Path("in/a.hsc"), Path("in/a.hsc")};
  err.str("");
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 0) << err.str();
  EXPECT_EQ(ReadSound(Path("out/a.wav")).frames, 48000);
  // A progress line starts with a carriage return to redraw itself in place, then the song's path,
  // two spaces and the percent.
  EXPECT_NE(err.str().find("\r" + Path("in/a.hsc") + "  100 %"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("exists"), std::string::npos) << "a song named twice renders once";

  // A mask without any match counts as a failure, even though no song went wrong.
  request.masks = {Path("in/*.xyz")};
  err.str("");
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 1);
  EXPECT_NE(err.str().find("no song matches"), std::string::npos) << err.str();
}

// The output folder is flat, so equal names from different folders would collide. The first song
// keeps x.vgm and the later ones get -2 and -3, in the order of the masks.
TEST_F(RenderFiles, SongsOfOneNameInThreeFoldersGetThreeFiles) {
  const std::vector<uint8_t> song = SongBuilder(1).Orders({0x00, 0xFF}).Bytes();
  render::RenderDirRequest request;
  request.outDir = Path("out");
  for (const char* folder : {"a", "b", "c"}) {
    request.masks.push_back(WriteSong(std::string(folder) + "/x.hsc", song));
  }
  request.format = "vgm";
  request.settings.maxSeconds = 1;
  std::ostringstream err;
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 0) << err.str();
  for (const char* name : {"x.vgm", "x-2.vgm", "x-3.vgm"}) {
    EXPECT_TRUE(fs::exists(Path("out/") + name)) << name << "\n" << err.str();
  }
  // The song is told by its full path, since its bare name would not say which of the three was
  // renamed.
  EXPECT_NE(err.str().find(Path("c/x.hsc") + " goes to " + Path("out/x-3.vgm")), std::string::npos)
      << err.str();
}

// ---- The sound itself (needs the real chip) ---------------------------------------------------

bool Silent(const std::vector<int16_t>& samples) {
  // Exact zeros only; a single sample of 1 counts as sound. An empty render is silent too.
  for (int16_t s : samples) {
    if (s != 0) return false;
  }
  return true;
}

// Frequency from the upward zero crossings, interpolated between samples.
double MeasuredHz(const std::vector<int16_t>& s, size_t from, size_t to) {
  // -1 means no crossing yet. A real position is never negative, so the two cannot be confused.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    // Strictly below zero and then zero or above, so a crossing that lands on 0 is counted once,
    // and the difference divided by below is at least 1. From -100 to 300 the crossing lies 100 /
    // 400 = 0.25 of a sample after the first.
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at =
          static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // n crossings enclose n - 1 periods: 11 crossings over 4971.6 samples are 10 periods of 497.16
  // samples, or 100 Hz. Fewer than two give no period, so the answer is 0.
  return crossings < 2 ? 0 : (crossings - 1) * 49716.0 / (last - first);
}

// Plays one sine note and compares its measured frequency with fNumber * 49716 / 2^(20 - block).
// For note 58 the block is 57 / 12 = 4 and the F-number 0x263 = 611, which gives 611 * 49716 /
// 65536, about 463.5 Hz.
TEST(RenderedSound, NotePitchIsWhereTheChipFormulaPutsIt) {
  struct Case {
    uint8_t note;  // block = (note - 1) / 12
    uint16_t fNumber;
  };
  // F-numbers of C, A and B in the replayer's table.
  const Case cases[] = {{1 + 12 * 2 + 0, 0x16B}, {1 + 12 * 4 + 9, 0x263}, {1 + 12 * 6 + 11, 0x2AE}};
  for (const Case& c : cases) {
    render::RenderPlan plan;
    // One second at the chip's rate; the plan is not made from a walk here, so the end is set by
    // hand.
    plan.endSample = 49716;
    const std::vector<int16_t> samples = RenderNative(qt_test::SineNoteSong(c.note).Image(), plan);
    if (Silent(samples)) GTEST_SKIP() << "the chip is the silent stand-in: no pitch to measure";
    const int block = (c.note - 1) / 12;
    const double expected = c.fNumber * 49716.0 / std::pow(2.0, 20 - block);
    // Leaves out the first quarter of a second, where the note is only starting.
    const double measured = MeasuredHz(samples, 49716 / 4, samples.size());
    // Half a percent is far less than a semitone, which is about 6 percent, so a neighbouring note
    // or a wrong block fails.
    EXPECT_NEAR(measured, expected, expected * 0.005) << "note " << int{c.note};
  }
}

// Two ways to the same sound: the renderer in memory, and the song's register log played by the
// separate oplrender program. Both cover the same ticks and fade from the same tick, so each
// sample must be equal, with no tolerance.
TEST_F(RenderFiles, NativeRenderEqualsTheRegisterLogRenderedByOplrender) {
  const std::string oplrender = std::string(QT_BINARY_DIR) + "/opl/oplrender";
  // oplrender is a program of its own and may not be part of the build; the test is then skipped,
  // not failed.
  if (!fs::exists(oplrender)) GTEST_SKIP() << "oplrender is not built at " << oplrender;
  std::string error;
  auto image = render::ReadSong(SongPath("greensleeves.hsc"), error);
  ASSERT_TRUE(image) << error;
  const render::SongWalk walk = render::WalkSong(*image, render::WalkTicksFor(1800));
  const render::RenderPlan plan = render::PlanRender(walk, render::RenderSettings{});
  const std::vector<int16_t> ours = RenderNative(*image, plan);
  if (Silent(ours)) GTEST_SKIP() << "the chip is the silent stand-in";

  app::OplLogRequest log;
  log.songPath = SongPath("greensleeves.hsc");
  log.outPath = Path("song.log");
  log.ticks = static_cast<uint32_t>(walk.loopPoint->tick + 62);  // the fade's last tick
  // Taken from the plan, so the log starts its fade where the direct render does.
  log.fadeAtTick = static_cast<uint32_t>(plan.fadeTick);
  std::ostringstream err;
  ASSERT_EQ(app::RunOplLog(log, err), 0) << err.str();
  const std::string command = oplrender + " --ticks=" + std::to_string(log.ticks) + " " +
                              log.outPath + " " + Path("song.pcm");
  ASSERT_EQ(qt_test::RunShell(command).status, 0) << command;

  std::ifstream pcm(Path("song.pcm"), std::ios::binary);
  std::vector<int16_t> theirs;
  // Takes the raw file two bytes at a time and ends at the first pair that cannot be read in full.
  for (char bytes[2]; pcm.read(bytes, 2);) {
    // Low byte first. The casts to uint8_t stop a char of 0x80 or more from being sign-extended
    // and filling the high byte: FE FF becomes 0xFFFE, which is -2.
    theirs.push_back(
        static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8));
  }
  // Has to stop the test, since the loop indexes both vectors by the length of one.
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i], theirs[i]) << "first difference at sample " << i;
  }
}

// oplrender's messages name the file and the reason, and a name cannot reach the terminal as
// control characters.
TEST_F(RenderFiles, OplrenderSaysWhyAFileFailsInPrintableNames) {
  const std::string oplrender = std::string(QT_BINARY_DIR) + "/opl/oplrender";
  if (!fs::exists(oplrender)) GTEST_SKIP() << "oplrender is not built at " << oplrender;
  {
    // The inner block closes the log, so its line is on disk before oplrender is started.
    std::ofstream log(Path("one.log"));
    log << "0 01 20\n";
  }
  const struct {
    // Text for the shell, quotes included. The printf calls build names from octal escapes, since
    // raw control bytes in the command would be hard to read: \302\233 is the UTF-8 form of one C1
    // control and comes back as one "?".
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"nolog out.pcm", 1, "oplrender: cannot read nolog: No such file or directory\n"},
      {"\"$(printf 'no\\033]0;x\\007\\302\\233log')\" out.pcm", 1,
       "cannot read no?]0;x??log: No such"},
      {"\"$(printf 'bidi\\342\\200\\256-\\377')\" out.pcm", 1, "cannot read bidi?-?: No such"},
      {"one.log nofolder/out.pcm", 1, "cannot write nofolder/out.pcm: No such file or directory\n"},
      {"--ticks=10 one.log /dev/full", 1, "cannot write /dev/full: No space left on device\n"},
      {"--version", 0, "oplrender " + std::string(entry::kVersion) + "\n"},
  };
  for (const auto& c : cases) {
    // Changing into the test folder keeps the names in the messages short and fixed. The messages
    // go to standard error, so 2>&1 brings them into the captured output.
    const std::string command = "cd " + Path("") + " && " + oplrender + " " + c.arguments + " 2>&1";
    const qt_test::ProgramRun run = qt_test::RunShell(command);
    EXPECT_EQ(run.status, c.status) << command << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << command << ": " << run.out;
  }
}

// ---- Names and facts ------------------------------------------------------------------------

TEST(PrintableName, ControlsAndBrokenUtf8BecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"song.hsc", "song.hsc"},
      {"a\x1b]0;x\x07z", "a?]0;x?z"},
      {"tab\there\nnl", "tab?here?nl"},
      {"caf\xC3\xA9.hsc", "caf\xC3\xA9.hsc"},  // é stays
      {"\xE2\x99\xAA", "\xE2\x99\xAA"},        // a note sign stays
      {"bad\xC3", "bad?"},                     // cut short
      {"\xC0\xAF", "??"},                      // overlong
      {"\xC2\x9B"
       "31m",
       "?31m"},                 // a C1 control (CSI) is one character
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"\xFF\xFE", "??"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(render::PrintableName(name), shown) << shown;
}

TEST_F(RenderFiles, InfoGivesPlainFacts) {
  // Three patterns are stored but the orders name only 0 and 2. The size counts all three, while
  // patterns and pattern_list count those in the order list.
  SongBuilder song(3);
  // The last order, 0x82, is a jump back to position 2 and not a pattern; it still counts among
  // the 4 orders.
  song.Orders({0x00, 0x02, 0x00, 0x82})
      .Cell(0, 0, 0, 0x80, 0x8C)   // instrument 12 (bit 7 ignored)
      .Cell(0, 1, 1, 0x31, 0xF3)   // a note with a speed change
      .Cell(2, 0, 2, 0x00, 0x01);  // pattern 2 is one row long
  const std::string path = WriteSong("in/facts.hsc", song.Bytes());
  std::ostringstream out, err;
  // The missing song makes the status 1, but the facts of the readable one are still printed.
  ASSERT_EQ(render::RunInfo({{path, Path("missing.hsc")}}, out, err), 1);
  EXPECT_NE(err.str().find("missing.hsc"), std::string::npos);
  // Position 0: row 0 at speed 2, rows 1-63 at 4 (ticks 1-251); position 1: pattern 2, one
  // row (tick 255); position 2: pattern 0 again (ticks 259-511); the jump at position 3 goes
  // back to position 2, whose row 0 (tick 515) started at speed 4 before.
  const auto seconds = [](uint64_t tick) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << render::SamplesToSeconds(pc::TimerTickSample(tick));
    return s.str();
  };
  // Instruments 0 to 8 are listed without any cell naming them, as in the empty song of the JSON
  // test below; the cell adds 12. The song has one speed cell but reports 2 changes, since pattern
  // 0 is played at positions 0 and 2.
  EXPECT_EQ(out.str(),
            "file: " + path +
                "\nsize: 5043\norders: 4\npatterns: 2\npattern_list: 0 2\n"
                "instruments: 10\ninstrument_list: 0 1 2 3 4 5 6 7 8 12\n"
                "speed_changes: 2\nloop: yes\nloop_order: 2\nloop_row: 0\npass_seconds: " +
                seconds(515) + "\nrender_seconds: " + seconds(515 + 63) + "\n");
}

// ---- Cut renders, tags, progress and batches ------------------------------------------------

TEST(CutFade, GainFallsToSilenceBeforeTheEnd) {
  // Twenty seconds, long enough for the whole fade to fit before the end.
  const uint64_t end = 20 * 49716;
  struct Row {
    uint64_t sample;
    // Bounds and not exact values, so the shape of the curve may change as long as it starts at 1,
    // is near the middle halfway through, and is practically 0 when the quiet part begins.
    double low, high;
  } rows[] = {
      {0, 1, 1},
      {end - render::kCutFadeSamples, 1, 1},
      {end - render::kCutFadeSamples / 2, 0.4, 0.6},
      {end - render::kCutQuietSamples - 1, 0, 1e-6},
      {end - render::kCutQuietSamples, 0, 0},
      {end - 1, 0, 0},
  };
  for (const Row& r : rows) {
    const double gain = render::CutFadeGain(r.sample, end);
    EXPECT_GE(gain, r.low) << r.sample;
    EXPECT_LE(gain, r.high) << r.sample;
  }
  // A render shorter than the fade fades over its second half.
  EXPECT_EQ(render::CutFadeGain(0, 49716), 1);
  // Three quarters of the way, sample 37287, is the middle of a fade that starts at half.
  EXPECT_LT(render::CutFadeGain(49716 * 3 / 4, 49716), 0.6);
}

TEST_F(RenderFiles, ACutRenderEndsWithoutAClick) {
  for (const char* name : {"cut.wav", "cut.flac"}) {
    render::RenderRequest request;
    request.songPath = SongPath("march.hsc");
    request.outPath = Path(name);
    // Shorter than the song's pass, so the cap cuts it while it is sounding.
    request.settings.maxSeconds = 8;
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0) << err.str();
    EXPECT_NE(err.str().find("ended at the length limit"), std::string::npos) << err.str();
    const SoundFacts facts = ReadSound(request.outPath);
    // Also makes the subtraction below valid, since the file is then known to hold more than 2400
    // samples.
    ASSERT_EQ(facts.frames, 8 * 48000);
    if (Silent(facts.samples)) GTEST_SKIP() << "the chip is the silent stand-in";
    // The last 50 ms stay under -60 dBFS.
    int peak = 0;
    // The file is mono at 48000 Hz, so 50 ms are the last 2400 samples.
    for (size_t i = facts.samples.size() - 2400; i < facts.samples.size(); ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(facts.samples[i])));
    }
    // -60 dBFS is a thousandth of full scale, 32768 / 1000 = 32.8, so the highest value that
    // passes is 32.
    EXPECT_LT(peak, 33) << name;
  }
}

TEST_F(RenderFiles, FilesCarryTitleAndSoftwareTags) {
  // The title is the song's file name without folder and extension, so the space in it must come
  // through.
  const std::string song = WriteSong("in/my tune.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  for (const char* name : {"t.wav", "t.flac", "t.ogg"}) {
    render::RenderRequest request;
    request.songPath = song;
    request.outPath = Path(name);
    request.settings.maxSeconds = 1;
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0) << err.str();
    SF_INFO info{};
    SNDFILE* file = sf_open(request.outPath.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << name;
    // libsndfile gives a null pointer for a tag that is not there; the checks below turn it into
    // an empty string, since a std::string cannot be made from null. Both strings belong to the
    // open file, so they are used before sf_close.
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* software = sf_get_string(file, SF_STR_SOFTWARE);
    EXPECT_STREQ(title ? title : "", "my tune") << name;
    // libsndfile adds its own name after ours.
    EXPECT_EQ(std::string(software ? software : "").rfind("Quavertone 1.1", 0), 0u) << name;
    sf_close(file);
  }
}

// The tags name the version that --version prints, to its minor number.
TEST(SoftwareTag, NamesThisBuildsVersion) {
  const std::string version = entry::kVersion;
  // Cuts at the second dot: in "1.1.x" the dots are at 1 and 3, which leaves "1.1". With a single
  // dot the second search finds nothing and the whole text stays.
  const std::string majorMinor = version.substr(0, version.find('.', version.find('.') + 1));
  EXPECT_EQ(std::string(pc::kSoftwareTag), "Quavertone " + majorMinor);
}

TEST_F(RenderFiles, OneRenderShowsProgressUnlessQuiet) {
  const std::string song = WriteSong("in/p.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  struct Case {
    bool quiet;
    bool progress;
    // Whether the " -> " line that names the written file is expected.
    bool writtenLine;
  } cases[] = {{false, true, true}, {true, true, false}, {false, false, true}};
  for (const Case& c : cases) {
    render::RenderRequest request;
    request.songPath = song;
    request.outPath = Path("p.wav");
    request.force = true;
    request.quiet = c.quiet;
    request.progress = c.progress ? render::ProgressBar::kOn : render::ProgressBar::kOff;
    std::ostringstream err;
    ASSERT_EQ(render::RunRender(request, host::OpenSoundFile, err), 0) << err.str();
    const bool shown = err.str().find("\r" + song + "  100 %") != std::string::npos;
    EXPECT_EQ(shown, c.progress && !c.quiet) << err.str();
    EXPECT_EQ(err.str().find(" -> ") != std::string::npos, c.writtenLine) << err.str();
  }
}

// A sink that takes its time, so the progress line is drawn while the render runs.
class SlowSink final : public pc::SoundSink {
 public:
  // Ten milliseconds for each block, whatever its size. The samples are dropped, as the tests with
  // this sink look only at messages.
  bool Write(const int16_t*, size_t) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  bool Finish(std::string&) override { return true; }
  uint64_t OutputFrames() const override { return 0; }
};

// Before a job knows its length (the song is still read and walked) it is at 0%, not done.
TEST_F(RenderFiles, ProgressNeverGoesBackwards) {
  const std::string song = WriteSong("in/p.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  render::RenderRequest request;
  request.songPath = song;
  request.outPath = Path("p.wav");
  request.settings.maxSeconds = 3;
  request.progress = render::ProgressBar::kOn;
  // Ignores the target it is given and hands back the slow sink in place of a real sound file.
  const pc::SoundSinkOpener slow = [](const pc::SoundFileTarget&, std::string&) {
    return std::unique_ptr<pc::SoundSink>(new SlowSink());
  };
  std::ostringstream err;
  ASSERT_EQ(render::RunRender(request, slow, err), 0) << err.str();
  const std::string text = err.str(), prefix = "\r" + song + "  ";
  std::vector<int> percents;
  // Each redraw repeats the same prefix, so every match is one state of the line. Three characters
  // are enough for "100", and stoi skips a leading space and stops at whatever follows a shorter
  // number.
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    percents.push_back(std::stoi(text.substr(at + prefix.size(), 3)));
  }
  // With fewer than two values the order check would pass without showing anything.
  ASSERT_GE(percents.size(), 2u) << text;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << text;
  EXPECT_EQ(percents.back(), 100) << text;
}

// A job whose length is not known yet (it is still reading and walking its song) has done
// nothing, so its line must not claim 100 % before a single sample is written.
TEST(RenderProgress, PercentIsZeroUntilTheLengthIsKnown) {
  struct Case {
    uint64_t done, total;
    int percent;
  } cases[] = {{0, 0, 0}, {0, 1000, 0}, {500, 1000, 50}, {999, 1000, 99}, {1000, 1000, 100}};
  // The share is rounded down, so 999 of 1000 is 99 and not yet 100. With a total of 0 the answer
  // is 0 and nothing is divided.
  for (const Case& c : cases) {
    EXPECT_EQ(render::ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

// A batch's line says which song of how many is rendering, its percent, the time the batch
// has taken and the time it has left; the summary counts the songs and adds up their length.
TEST_F(RenderFiles, BatchProgressCountsTheSongsAndTheSummaryAddsThemUp) {
  WriteSong("in/a.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  WriteSong("in/b.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  render::RenderDirRequest request;
  request.outDir = Path("out");
  request.masks = {Path("in/*.hsc")};
  request.format = "wav";
  request.settings.maxSeconds = 2;
  request.settings.fade = false;
  request.progress = render::ProgressBar::kOn;
  // With one job the songs are rendered one after the other, so the numbers 1/2 and 2/2 belong to
  // a and b.
  request.jobs = 1;
  const pc::SoundSinkOpener slow = [](const pc::SoundFileTarget&, std::string&) {
    return std::unique_ptr<pc::SoundSink>(new SlowSink());
  };
  std::ostringstream err;
  ASSERT_EQ(render::RunRenderDir(request, slow, err), 0) << err.str();
  const std::string text = err.str();
  for (const std::string& song : {"[1/2] " + Path("in/a.hsc"), "[2/2] " + Path("in/b.hsc")}) {
    // The path is put into a pattern, so its brackets, slashes and dots get a backslash: "[1/2]"
    // becomes "\[1\/2\]". The percent is padded to two places and grows to three at 100, and the
    // time left may also read "-:--".
    const std::regex line(
        "\r" + std::regex_replace(song, std::regex(R"([\[\]/.])"), R"(\$&)") +
        "  ( [0-9]|[0-9]{2}|100) %  [0-9]+:[0-5][0-9]  ETA ([0-9]+:[0-5][0-9]|-:--)");
    EXPECT_TRUE(std::regex_search(text, line)) << song << " in " << text;
  }
  // The sink writes no file, yet the line still names the path and the length of two seconds.
  EXPECT_NE(text.find(Path("in/a.hsc") + " -> " + Path("out/a.wav") + ": 0:02, "),
            std::string::npos)
      << text;
  // Two songs of 2 seconds add up to 0:00:04. The time taken differs from run to run, so only its
  // form is checked, and the $ makes this the last line.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("quavertone: 2 of 2 songs written to .*out, 0:00:04 of sound in "
                       "[0-9]+:[0-5][0-9]\n$")))
      << text;
}

// Rounds to the nearest second before splitting: 59.4 stays 0:59 and 59.6 becomes 1:00. Hours
// appear from 3600 seconds on or when asked for, as 6 becomes 0:00:06, and do not turn into days.
// 4815.3 is 3600 + 20 * 60 + 15, so 1:20:15; a negative time reads as zero.
TEST(RenderProgress, DurationsReadAsMinutesAndSeconds) {
  struct Case {
    double seconds;
    bool withHours;
    const char* text;
  } cases[] = {
      {0, false, "0:00"},         {59.4, false, "0:59"},     {59.6, false, "1:00"},
      {1728.12, false, "28:48"},  {3599.4, false, "59:59"},  {3600, false, "1:00:00"},
      {86400, false, "24:00:00"}, {4815.3, true, "1:20:15"}, {6, true, "0:00:06"},
      {-1, false, "0:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::DurationText(c.seconds, c.withHours), c.text) << c.seconds;
  }
}

TEST_F(RenderFiles, InfoJsonIsOneObjectPerLine) {
  const std::string looped = WriteSong("in/a.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  // A quote in the name, which JSON must escape or the string would end there.
  const std::string quoted = WriteSong("in/q\"b.hsc", SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
  std::ostringstream out, err;
  // The second member of the request, true, chooses JSON in place of the plain lines.
  ASSERT_EQ(render::RunInfo({{Path("in/*.hsc")}, true}, out, err), 0) << err.str();
  const auto seconds = [](uint64_t tick) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2)
         << render::SamplesToSeconds(pc::TimerTickSample(tick));
    return text.str();
  };
  // The second pass begins at tick 129; the fade takes 63 ticks more.
  const std::string pass = seconds(129), render = seconds(129 + 63);
  // The part both lines share, since the songs have the same bytes and differ only in name.
  const std::string facts =
      ",\"size\":2739,\"orders\":1,\"patterns\":1,\"pattern_list\":[0],\"instruments\":9,"
      "\"instrument_list\":[0,1,2,3,4,5,6,7,8],\"speed_changes\":0,\"loop\":true,"
      "\"loop_order\":0,\"loop_row\":0,\"pass_seconds\":" +
      pass + ",\"render_seconds\":" + render + "}\n";
  EXPECT_EQ(out.str(), "{\"file\":\"" + looped + "\"" + facts + "{\"file\":\"" + Path("in/q") +
                           "\\\"b.hsc\"" + facts);
}

// The songs of a mask come in name order, whatever order the folder lists them in: the names
// are made in an order that is neither theirs nor its reverse, so no file system hands them
// over sorted by chance.
TEST_F(RenderFiles, AMaskGivesItsSongsInNameOrder) {
  const std::vector<uint8_t> song = SongBuilder(1).Orders({0x00, 0xFF}).Bytes();
  const std::string made = "kcpaxfmbhzdnegjq";
  for (char c : made) WriteSong("in/" + std::string(1, c) + ".hsc", song);
  std::ostringstream out, err;
  ASSERT_EQ(render::RunInfo({{Path("in/*.hsc")}, true}, out, err), 0) << err.str();
  std::string order;
  const std::string prefix = "{\"file\":\"" + Path("in/");
  // Walks from one object to the next by the start of its path and takes the one letter after it,
  // so the result is the order of the songs as a string.
  for (size_t at = out.str().find(prefix); at != std::string::npos;
       at = out.str().find(prefix, at + 1)) {
    order += out.str()[at + prefix.size()];
  }
  std::string sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
}

// JSON carries the name a script needs to open the file: control characters are escaped,
// not replaced; only bytes that are no UTF-8 become "?", since JSON text is UTF-8.
TEST_F(RenderFiles, InfoJsonKeepsControlCharactersOfTheName) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"in/tab\tname.hsc", "in/tab\\u0009name.hsc"},
      {"in/esc\x1B]2;x\x07.hsc", "in/esc\\u001b]2;x\\u0007.hsc"},
      {"in/caf\xC3\xA9.hsc", "in/caf\xC3\xA9.hsc"},
      {"in/bad\xFF.hsc", "in/bad?.hsc"},
  };
  for (const Case& c : cases) {
    const std::string path = WriteSong(c.name, SongBuilder(1).Orders({0x00, 0xFF}).Bytes());
    std::ostringstream out, err;
    ASSERT_EQ(render::RunInfo({{path}, true}, out, err), 0) << err.str();
    // Found at position 0, so the object starts with this name; the closing quote and comma make
    // sure that nothing follows it.
    EXPECT_EQ(out.str().rfind("{\"file\":\"" + Path(c.quoted) + "\",", 0), 0u) << out.str();
  }
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  // Keyed by name, so the order in which the folder lists its files does not matter. Whatever is
  // in the folder is taken, so a temporary file left behind would show up.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = qt_test::ReadFile(entry.path().string());
  }
  return files;
}

// `count` songs in "in" (copies of ours under different names) and, in "other", one more that
// shares its name with the first; its distinct name has to be chosen across jobs as with one.
std::vector<std::string> BatchOfCopies(const std::string& root, int count) {
  const std::vector<std::string> tunes = {"minuet.hsc", "march.hsc", "greensleeves.hsc"};
  fs::create_directories(root + "/in");
  fs::create_directories(root + "/other");
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Two digits keep the names in number order when sorted, as long as there are at most 100.
    std::snprintf(name, sizeof name, "/in/song%02d.hsc", i);
    // The three tunes take turns: song00 is minuet, song01 march, song02 greensleeves, song03
    // minuet again.
    fs::copy_file(SongPath(tunes[static_cast<size_t>(i) % tunes.size()]), root + name);
  }
  // march under the name that minuet has in the other folder, so the two outputs called song00
  // must differ in their bytes.
  fs::copy_file(SongPath("march.hsc"), root + "/other/song00.hsc");
  // The order matters: the mask comes first, so in/song00 keeps its name and the other one becomes
  // song00-2.
  return {root + "/in/*.hsc", root + "/other/song00.hsc"};
}

struct BatchRun {
  std::map<std::string, std::string> files;
  std::string lines;  // what was said on err, with the folder's name as OUT
  double seconds = 0;
};

// Renders one batch into its own folder and returns what can be compared between runs. The request
// is a copy, so the folder and job count set here do not reach the caller's.
BatchRun RenderBatch(render::RenderDirRequest request, const std::string& folder, unsigned jobs) {
  request.outDir = folder;
  request.jobs = jobs;
  std::ostringstream err;
  // The steady clock cannot jump when the system time is set, so the difference is never negative.
  const auto start = std::chrono::steady_clock::now();
  BatchRun run;
  EXPECT_EQ(render::RunRenderDir(request, host::OpenSoundFile, err), 0) << err.str();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.lines = err.str();
  // Two runs write to different folders, so each folder's path is replaced by OUT to make the
  // lines comparable. The search goes on from the replaced place, and OUT cannot contain the path
  // again.
  for (size_t at = run.lines.find(folder); at != std::string::npos;
       at = run.lines.find(folder, at)) {
    run.lines.replace(at, folder.size(), "OUT");
  }
  // The summary's wall time is the one thing two runs may not share.
  const std::regex wall(" of sound in [0-9:]+\n");
  // Checked before the replacement, which would change nothing without a word if the summary were
  // phrased differently.
  EXPECT_TRUE(std::regex_search(run.lines, wall)) << run.lines;
  run.lines = std::regex_replace(run.lines, wall, " of sound in WALL\n");
  run.files = FolderFiles(folder);
  return run;
}

// Every file the serial run wrote, byte for byte, and nothing else (no temporary file).
void ExpectSameFiles(const BatchRun& serial, const BatchRun& parallel, size_t count,
                     const std::string& extension) {
  // Equal counts together with the search below prove that both runs have the same names: each
  // serial file is found in the other run, and no room is left for an extra one.
  EXPECT_EQ(serial.files.size(), count) << extension;
  EXPECT_EQ(parallel.files.size(), count) << extension << ": no temporary file left";
  for (const auto& [name, bytes] : serial.files) {
    EXPECT_EQ(fs::path(name).extension().string(), extension) << name;
    EXPECT_FALSE(bytes.empty()) << name;
    const auto other = parallel.files.find(name);
    // Leaves only this helper when it fails; the calling test goes on. It has to stop here, since
    // the next line reads through the iterator.
    ASSERT_NE(other, parallel.files.end()) << name;
    // Compared inside EXPECT_TRUE, so that a difference does not print two whole sound files.
    EXPECT_TRUE(other->second == bytes) << name << " differs";
  }
}

// 61 songs rendered with one job and with the default (one per core), as audio and as VGM: the
// same bytes, the lines in input order, no temporary file left.
TEST_F(RenderFiles, ParallelBatchWritesWhatOneJobWrites) {
  render::RenderDirRequest request;
  // 60 copies and the one in the other folder make the 61 files expected below.
  request.masks = BatchOfCopies(dir_.string(), 60);
  for (const char* format : {"flac", "vgm"}) {
    request.format = format;
    const BatchRun serial = RenderBatch(request, Path(std::string("serial-") + format), 1);
    // A job count of 0 asks for the default.
    const BatchRun parallel = RenderBatch(request, Path(std::string("parallel-") + format), 0);
    // The times are only printed. No ratio is demanded, since it depends on the machine and its
    // load.
    std::cout << "61 songs to " << format << ": --jobs=1 " << serial.seconds << " s, default jobs ("
              << std::thread::hardware_concurrency() << " cores) " << parallel.seconds
              << " s, ratio " << parallel.seconds / serial.seconds << "\n";
    // The messages must match as well as the files, so songs that finish out of order may not be
    // reported out of order.
    EXPECT_EQ(parallel.lines, serial.lines) << format;
    const std::string extension = std::string(".") + format;
    EXPECT_NE(parallel.lines.find("goes to OUT/song00-2" + extension), std::string::npos)
        << parallel.lines;
    ExpectSameFiles(serial, parallel, 61, extension);
    // The copy under the other name is the other song, not a second copy of song00.
    EXPECT_NE(serial.files.at("song00" + extension), serial.files.at("song00-2" + extension));
  }
}

// A few short songs on four jobs with the progress line drawn from the other threads' counts:
// small enough to run under the thread checker.
TEST_F(RenderFiles, ShortParallelBatchWithProgressWritesWhatOneJobWrites) {
  render::RenderDirRequest request;
  // 7 copies and the one from the other folder make 8 files.
  request.masks = BatchOfCopies(dir_.string(), 7);
  request.settings.maxSeconds = 2;
  request.progress = render::ProgressBar::kOn;
  for (const char* format : {"wav", "vgm"}) {
    request.format = format;
    const BatchRun serial = RenderBatch(request, Path(std::string("serial-") + format), 1);
    // Four jobs are asked for outright, so several threads run whatever the number of cores. The
    // messages are not compared here, since how often the progress line is drawn depends on
    // timing.
    const BatchRun parallel = RenderBatch(request, Path(std::string("parallel-") + format), 4);
    ExpectSameFiles(serial, parallel, 8, std::string(".") + format);
  }
}

}  // namespace
