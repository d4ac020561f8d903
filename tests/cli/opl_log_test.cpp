// The register log mode end to end: a song file in, a log file out, and the log played back
// through the chip tool's schedule sounds sample for sample like the live replay.
#include "app/opl_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_log.h"
#include "pc/machine.h"
#include "replayer/replayer.h"
#include "tests/common/read_file.h"
#include "tests/common/song_builder.h"

namespace {

namespace fs = std::filesystem;
using qt_test::SongBuilder;

constexpr uint16_t kAdLibPort = 0x388;

// A short song that keeps the chip busy: notes, an instrument change, a key-off, volume and
// speed effects, on a loop of two patterns.
SongBuilder BusySong() {
  SongBuilder song(2);
  song.Instrument(0, {0x01, 0x01, 0x10, 0x05, 0xF2, 0xF2, 0x54, 0x54, 0x06, 0x00, 0x00, 0x00})
      .Instrument(1, {0x21, 0x22, 0x1A, 0x0C, 0xC3, 0xA4, 0x33, 0x44, 0x01, 0x01, 0x02, 0x30})
      .Instrument(2, {0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x0F, 0x0F, 0x0E, 0x00, 0x00, 0x70})
      .Orders({0, 1});
  song.Cell(0, 0, 0, 25).Cell(0, 0, 1, 37, 0xF1).Cell(0, 1, 2, 49).Cell(0, 2, 0, 0x80, 0x02);
  song.Cell(0, 3, 0, 30, 0xA8).Cell(0, 4, 1, 0x7F).Cell(0, 5, 3, 61, 0x14).Cell(0, 8, 4, 40, 0x01);
  song.Cell(1, 0, 5, 44, 0xC3).Cell(1, 1, 6, 52, 0x23).Cell(1, 2, 7, 56, 0xF0).Cell(1, 6, 8, 70);
  return song;
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The same song on a fresh machine with the card, its timer run for the ticks through the
// machine's own clock: what a listener hears.
std::vector<int16_t> LiveRender(const SongBuilder& song, uint32_t ticks,
                                std::optional<uint32_t> fadeAtTick) {
  pc::Machine machine;
  replayer::Replayer replayer(machine);
  replayer.UseOplPort(kAdLibPort);
  const replayer::SongImage image(song.Bytes());
  replayer.Start(&image, 0, 0);
  std::vector<int16_t> samples(opl::SamplesForTicks(ticks));
  size_t done = 0;
  if (fadeAtTick) {
    // Up to the sample at which the fade's tick runs, so the fade comes just before it.
    done = static_cast<size_t>(pc::TimerTickSample(*fadeAtTick));
    machine.RunSamples(samples.data(), done);
    replayer.FadeOut();
  }
  machine.RunSamples(samples.data() + done, samples.size() - done);
  return samples;
}

class OplLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("opl_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
    songPath_ = (dir_ / "busy.hsc").string();
    std::ofstream(songPath_, std::ios::binary)
        .write(reinterpret_cast<const char*>(song_.Bytes().data()),
               static_cast<std::streamsize>(song_.Bytes().size()));
    logPath_ = (dir_ / "out.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(uint32_t ticks, bool status = false, std::optional<uint32_t> fadeAt = std::nullopt,
          std::optional<std::string> songPath = std::nullopt) {
    app::OplLogRequest request;
    request.songPath = songPath ? *songPath : songPath_;
    request.outPath = logPath_;
    request.force = true;  // the cases write the same log one after the other
    request.ticks = ticks;
    request.status = status;
    request.fadeAtTick = fadeAt;
    request.oplPort = kAdLibPort;
    err_.str("");
    return app::RunOplLog(request, err_);
  }

  SongBuilder song_ = BusySong();
  fs::path dir_;
  std::string songPath_, logPath_;
  std::ostringstream err_;
};

// The tag of a line: its first word.
std::string Tag(const std::string& line) {
  return line.substr(0, line.find(' '));
}

TEST_F(OplLogTest, LinesComeAsStartTicksStatusAndStop) {
  struct Case {
    uint32_t ticks;
    bool status;
    std::optional<uint32_t> fadeAt;
  };
  const Case cases[] = {{0, false, {}}, {1, true, {}},  {40, false, {}},
                        {40, true, {}}, {60, true, 10}, {25, false, 1}};
  const std::regex write(R"(^(0|[1-9][0-9]*|stop) [0-9A-F]{2} [0-9A-F]{2}$)");
  const std::regex status(R"(^status ([1-9][0-9]*) [0-9A-F]{80}$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks << " ticks, status " << c.status);
    ASSERT_EQ(Run(c.ticks, c.status, c.fadeAt), 0) << err_.str();
    const std::vector<std::string> lines = LinesOf(logPath_);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Tag(lines.front()), "0") << "the start's writes come first";
    EXPECT_EQ(Tag(lines.back()), "stop");
    // Ticks rise; a status line closes its tick; the stop's writes come last.
    uint32_t tick = 0, statusLines = 0;
    bool stopped = false;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, status)) {
        EXPECT_FALSE(stopped);
        EXPECT_EQ(std::stoul(m[1]), ++statusLines) << line;
        EXPECT_GE(statusLines, tick) << line;
        // The last byte is the playing flag.
        EXPECT_EQ(line.substr(line.size() - 2), "FF") << line;
        continue;
      }
      ASSERT_TRUE(std::regex_match(line, write)) << line;
      if (Tag(line) == "stop") {
        stopped = true;
        continue;
      }
      EXPECT_FALSE(stopped) << line;
      const auto at = static_cast<uint32_t>(std::stoul(Tag(line)));
      EXPECT_GE(at, tick) << line;
      EXPECT_LE(at, c.ticks) << line;
      if (c.status) {
        EXPECT_EQ(at, at == 0 ? 0 : statusLines + 1) << line;
      }
      tick = at;
    }
    EXPECT_EQ(statusLines, c.status ? c.ticks : 0);
  }
}

TEST_F(OplLogTest, FadeChangesOnlyTheTicksFromItsOwn) {
  ASSERT_EQ(Run(80), 0);
  const std::vector<std::string> plain = LinesOf(logPath_);
  ASSERT_EQ(Run(80, false, 30), 0);
  const std::vector<std::string> faded = LinesOf(logPath_);
  size_t same = 0;
  while (same < plain.size() && same < faded.size() && plain[same] == faded[same]) ++same;
  ASSERT_LT(same, faded.size()) << "the fade wrote nothing of its own";
  EXPECT_GE(std::stoul(Tag(faded[same])), 30u) << faded[same];
}

TEST_F(OplLogTest, ErrorsAreReportedWithAPrintableName) {
  struct Case {
    std::string song;
    std::string message;
  };
  const Case cases[] = {
      {(dir_ / "missing.hsc").string(), "cannot load " + (dir_ / "missing.hsc").string()},
      {"", "cannot load"},
      // A name is data: its control bytes never reach the terminal.
      {(dir_ / "\x1B[2Jevil\x07.hsc").string(), "cannot load " + (dir_ / "?[2Jevil?.hsc").string()},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(5, false, {}, c.song), 0) << c.song;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find_first_of("\x1B\x07"), std::string::npos);
  }
  logPath_ = (dir_ / "no_such_dir" / "out.log").string();
  EXPECT_NE(Run(5), 0);
  EXPECT_NE(err_.str().find("cannot write"), std::string::npos) << err_.str();
}

TEST_F(OplLogTest, LogPlayedBackIsTheLiveReplaySampleForSample) {
  struct Case {
    uint32_t ticks;
    std::optional<uint32_t> fadeAt;
  };
  const Case cases[] = {{1, {}}, {37, {}}, {150, {}}, {150, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticks << " ticks");
    ASSERT_EQ(Run(c.ticks, true, c.fadeAt), 0) << err_.str();
    const opl::RegisterLog log = opl::ParseRegisterLog(qt_test::ReadFile(logPath_));
    ASSERT_TRUE(log.ok) << "line " << log.error_line << ": " << log.error;
    const std::vector<int16_t> played = opl::RenderRegisterLog(log.writes, c.ticks);
    const std::vector<int16_t> live = LiveRender(song_, c.ticks, c.fadeAt);
    ASSERT_EQ(played.size(), live.size());
    size_t first = 0;
    while (first < live.size() && played[first] == live[first]) ++first;
    EXPECT_EQ(first, live.size()) << "first different sample " << first;
    EXPECT_NE(std::count(live.begin(), live.end(), int16_t{0}), static_cast<long>(live.size()))
        << "the song made no sound";
  }
}

}  // namespace
