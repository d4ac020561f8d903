// VGM export: the file read back with a reader of the test's own, against the register log,
// the chip's own timing of the writes, the song facts and the native render.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/opl_log.h"
#include "host/render/sound_file.h"
#include "opl/ym3812.h"
#include "pc/machine.h"
#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/vgm_writer.h"
#include "song_builder.h"
#include "tests/common/test_folder.h"

namespace {

namespace fs = std::filesystem;
using render_test::SongBuilder;

constexpr double kVgmHz = 44100;
constexpr double kNativeHz = pc::kSampleRateHz;

double Real(uint64_t n) {
  return static_cast<double>(n);
}

// ---- A small VGM reader --------------------------------------------------------------------

struct VgmWriteCommand {
  size_t offset;  // of the 5Ah byte in the file
  uint64_t time;  // VGM samples waited before it
  uint8_t reg, value;
};

struct VgmRead {
  std::vector<uint8_t> bytes;
  std::vector<VgmWriteCommand> writes;
  uint64_t waited = 0;              // the sum of all waits
  bool ended = false;               // 66h reached
  size_t endOffset = 0;             // of the 66h byte
  std::string error;                // the first thing the reader could not take
  std::vector<std::u16string> gd3;  // the tag's eleven strings

  uint32_t U32(size_t at) const {
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
  }
  // An offset field resolved to a file position (0 stays 0).
  size_t Target(size_t field) const { return U32(field) == 0 ? 0 : field + U32(field); }
};

VgmRead ReadVgm(const std::vector<uint8_t>& bytes) {
  VgmRead vgm;
  vgm.bytes = bytes;
  if (bytes.size() < 0x100 || std::string(bytes.begin(), bytes.begin() + 4) != "Vgm ") {
    vgm.error = "no VGM header";
    return vgm;
  }
  size_t at = vgm.Target(0x34);
  while (at < bytes.size() && !vgm.ended) {
    const uint8_t cmd = bytes[at];
    if (cmd == 0x5A && at + 2 < bytes.size()) {
      vgm.writes.push_back({at, vgm.waited, bytes[at + 1], bytes[at + 2]});
      at += 3;
    } else if (cmd == 0x61 && at + 2 < bytes.size()) {
      vgm.waited += bytes[at + 1] | bytes[at + 2] << 8;
      at += 3;
    } else if (cmd == 0x62 || cmd == 0x63) {
      vgm.waited += cmd == 0x62 ? 735 : 882;
      ++at;
    } else if ((cmd & 0xF0) == 0x70) {
      vgm.waited += (cmd & 0x0F) + 1u;
      ++at;
    } else if (cmd == 0x66) {
      vgm.ended = true;
      vgm.endOffset = at;
    } else {
      vgm.error = "unexpected command " + std::to_string(cmd) + " at " + std::to_string(at);
      return vgm;
    }
  }
  size_t tag = vgm.Target(0x14);
  if (tag == 0 || tag + 12 > bytes.size() || std::string(&bytes[tag], &bytes[tag] + 4) != "Gd3 " ||
      vgm.U32(tag + 4) != 0x100 || tag + 12 + vgm.U32(tag + 8) != bytes.size()) {
    vgm.error = "no GD3 tag closing the file";
    return vgm;
  }
  std::u16string text;
  for (size_t i = tag + 12; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit != 0) {
      text += unit;
      continue;
    }
    vgm.gd3.push_back(text);
    text.clear();
  }
  return vgm;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- What the register log and the chip say -------------------------------------------------

struct LogWrite {
  uint64_t tick;
  uint8_t reg, value;
};

struct RegisterLog {
  std::vector<LogWrite> writes;  // without the stop's
  // The row start of each tick that starts one: the status before the tick names the row it
  // plays.
  std::map<uint64_t, std::pair<int, int>> rowStarts;
};

RegisterLog ReadRegisterLog(const std::string& song, uint64_t ticks, const std::string& path) {
  app::OplLogRequest request;
  request.songPath = song;
  request.outPath = path;
  request.ticks = static_cast<uint32_t>(ticks);
  request.status = true;
  std::ostringstream err;
  RegisterLog log;
  if (app::RunOplLog(request, err) != 0) return log;
  std::ifstream in(path);
  std::string word;
  std::pair<int, int> position{0, 0};  // order position and row after StartSong
  while (in >> word) {
    if (word == "status") {
      uint64_t tick = 0;
      std::string hex;
      in >> tick >> hex;
      // ReplayStatus: nine bytes each of four channel tables, then OrderPos, Pattern, Row.
      const std::pair<int, int> next{std::stoi(hex.substr(72, 2), nullptr, 16),
                                     std::stoi(hex.substr(76, 2), nullptr, 16)};
      if (next != position) log.rowStarts[tick] = position;
      position = next;
      continue;
    }
    std::string reg, value;
    in >> reg >> value;
    if (word == "stop") continue;
    log.writes.push_back({std::stoull(word), static_cast<uint8_t>(std::stoi(reg, nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(value, nullptr, 16))});
  }
  return log;
}

// The native sample before which each write goes in: StartSong's (tick 0) before sample 0, a
// tick's first at the tick's sample, each next one two samples (the card's bus time) after the
// write before it, later when the bus is still busy.
std::vector<uint64_t> ChipTimes(const std::vector<LogWrite>& writes) {
  std::vector<uint64_t> times;
  uint64_t busFree = 0;
  for (const LogWrite& w : writes) {
    if (w.tick == 0) {
      times.push_back(0);
      continue;
    }
    const uint64_t at = std::max(pc::TimerTickSample(w.tick), busFree);
    times.push_back(at);
    busFree = at + 2;
  }
  return times;
}

std::map<std::string, std::string> InfoFacts(const std::string& song) {
  std::ostringstream out, err;
  render::RunInfo({{song}}, out, err);
  std::map<std::string, std::string> facts;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) facts[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return facts;
}

// Ticks k = 1, 2, ... that run before the given native sample.
uint64_t TicksBefore(uint64_t sample) {
  uint64_t k = 0;
  while (pc::TimerTickSample(k + 1) < sample) ++k;
  return k;
}

// The tick nearest to a time given to 1/100 s (ticks are 1/18 s apart).
uint64_t NearestTick(double seconds) {
  const double sample = seconds * kNativeHz;
  uint64_t k = 1;
  while (static_cast<double>(pc::TimerTickSample(k + 1)) < sample) ++k;
  const double below = sample - static_cast<double>(pc::TimerTickSample(k));
  return below < static_cast<double>(pc::TimerTickSample(k + 1)) - sample ? k : k + 1;
}

std::u16string Utf16(const std::string& ascii) {
  return {ascii.begin(), ascii.end()};
}

class VgmFiles : public qt_test::TestFolder {
 protected:
  VgmFiles() : TestFolder("qt_vgm") {}
  std::string WriteSong(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  // The song rendered to NAME.vgm and read back.
  VgmRead Export(const std::string& song, const std::string& name,
                 const render::RenderSettings& settings = {}) {
    std::ostringstream err;
    EXPECT_EQ(render::RunRender({song, Path(name), settings, ""}, host::OpenSoundFile, err), 0)
        << err.str();
    return ReadVgm(FileBytes(Path(name)));
  }
};

// The header fields that every file has, whatever the song.
void ExpectPlainHeader(const VgmRead& vgm) {
  EXPECT_EQ(vgm.U32(0x04), vgm.bytes.size() - 4) << "EOF offset";
  EXPECT_GE(vgm.U32(0x08), 0x151u) << "version";
  EXPECT_EQ(vgm.U32(0x34), 0xCCu) << "data offset";
  EXPECT_EQ(vgm.U32(0x50), 3579545u) << "YM3812 clock, one chip, no hard pan";
  EXPECT_EQ(vgm.U32(0x18), vgm.waited) << "total samples";
  // Every other field (other chips' clocks, the rate) is zero.
  const std::vector<size_t> used = {0x00, 0x04, 0x08, 0x14, 0x18, 0x1C, 0x20, 0x34, 0x50};
  for (size_t field = 0; field < 0x100; field += 4) {
    if (std::find(used.begin(), used.end(), field) == used.end()) {
      EXPECT_EQ(vgm.U32(field), 0u) << "field " << field;
    }
  }
  EXPECT_TRUE(vgm.ended);
  EXPECT_EQ(vgm.error, "");
}

// Each write in the log's order, at its chip time: within 1 ms, and within half a VGM sample
// of the exact time (so the rounding never drifts).
void ExpectWritesAsTheChipTakesThem(const VgmRead& vgm, const RegisterLog& log,
                                    const std::string& what) {
  ASSERT_EQ(vgm.writes.size(), log.writes.size()) << what;
  const std::vector<uint64_t> chip = ChipTimes(log.writes);
  ASSERT_EQ(chip.size(), log.writes.size()) << what;
  double worst = 0;
  for (size_t i = 0; i < log.writes.size(); ++i) {
    ASSERT_EQ(vgm.writes[i].reg, log.writes[i].reg) << what << " write " << i;
    ASSERT_EQ(vgm.writes[i].value, log.writes[i].value) << what << " write " << i;
    const double exact = static_cast<double>(chip[i]) * kVgmHz / kNativeHz;
    const double off = std::abs(static_cast<double>(vgm.writes[i].time) - exact);
    worst = std::max(worst, off);
    ASSERT_LE(off / kVgmHz, 0.001) << what << " write " << i;
  }
  EXPECT_LE(worst, 0.5 + 1e-9) << what << ": the worst write is " << worst << " samples off";
}

TEST_F(VgmFiles, HoldTheFirstPassTimedByTheChipWithTheLoopThatInfoFinds) {
  SongBuilder built(3);
  built.Order({0x00, 0x02, 0x00, 0x82})
      .Cell(0, 0, 0, 0x31, 0x00)
      .Cell(0, 1, 1, 0x31, 0xF3)   // a speed change
      .Cell(2, 0, 2, 0x00, 0x01);  // pattern 2 is one row long
  struct Case {
    std::string song;
  } cases[] = {
      {WriteSong("jump back.hsc", built.Bytes())},         // loops to order 2, well into the song
      {std::string(QT_SOURCE_DIR) + "/songs/minuet.hsc"},  // loops to the start
      {std::string(QT_SOURCE_DIR) + "/songs/greensleeves.hsc"},  // loops past the intro
  };
  for (const Case& c : cases) {
    const std::string stem = fs::path(c.song).stem().string();
    const VgmRead vgm = Export(c.song, stem + ".vgm");
    ExpectPlainHeader(vgm);

    const auto facts = InfoFacts(c.song);
    ASSERT_NE(facts.at("loop_order"), "none") << stem;
    const double passSeconds = std::stod(facts.at("pass_seconds"));
    EXPECT_NEAR(Real(vgm.waited) / kVgmHz, passSeconds, 0.005 + 1e-9) << stem;
    // The pass ends where the tick that starts the second pass runs; the log leaves it out.
    const uint64_t secondPassTick = NearestTick(passSeconds);
    const uint64_t passEnd = pc::TimerTickSample(secondPassTick);
    const uint64_t passTicks = secondPassTick - 1;
    const RegisterLog log = ReadRegisterLog(c.song, passTicks, Path(stem + ".log"));
    ExpectWritesAsTheChipTakesThem(vgm, log, stem);
    EXPECT_EQ(vgm.waited, std::llround(Real(passEnd) * kVgmHz / kNativeHz)) << stem;

    // The loop: from the first write of the first tick that plays the row --info names.
    const std::pair<int, int> loopRow{std::stoi(facts.at("loop_order")),
                                      std::stoi(facts.at("loop_row"))};
    const auto start = std::find_if(log.rowStarts.begin(), log.rowStarts.end(),
                                    [&](const auto& row) { return row.second == loopRow; });
    ASSERT_NE(start, log.rowStarts.end()) << stem;
    const uint64_t loopTick = start->first;
    const size_t first =
        static_cast<size_t>(std::find_if(log.writes.begin(), log.writes.end(),
                                         [&](const LogWrite& w) { return w.tick >= loopTick; }) -
                            log.writes.begin());
    ASSERT_LT(first, vgm.writes.size()) << stem;
    EXPECT_EQ(vgm.Target(0x1C), vgm.writes[first].offset) << stem << " loop offset";
    const double loopSeconds =
        static_cast<double>(passEnd - pc::TimerTickSample(loopTick)) / kNativeHz;
    EXPECT_NEAR(vgm.U32(0x20) / kVgmHz, loopSeconds, 0.001) << stem << " loop samples";
    EXPECT_EQ(vgm.U32(0x20), vgm.waited - vgm.writes[first].time) << stem;

    ASSERT_EQ(vgm.gd3.size(), 11u) << stem;
    EXPECT_EQ(vgm.gd3[0], Utf16(stem)) << "title";
    EXPECT_EQ(vgm.gd3[4], u"IBM PC/AT") << "system";
    EXPECT_EQ(vgm.gd3[9], u"Quavertone 1.1") << "converter";
    for (int field : {2, 3, 6, 7, 8, 10}) EXPECT_EQ(vgm.gd3[field], u"") << field;
  }
}

TEST_F(VgmFiles, ASongCutByTheLengthLimitHasNoLoop) {
  const std::string song = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
  render::RenderSettings settings;
  settings.maxSeconds = 3;
  const VgmRead vgm = Export(song, "cut.vgm", settings);
  ExpectPlainHeader(vgm);
  EXPECT_EQ(vgm.waited, 3 * 44100u);
  EXPECT_EQ(vgm.U32(0x1C), 0u) << "loop offset";
  EXPECT_EQ(vgm.U32(0x20), 0u) << "loop samples";
  const RegisterLog log =
      ReadRegisterLog(song, TicksBefore(3 * pc::kSampleRateHz), Path("cut.log"));
  ExpectWritesAsTheChipTakesThem(vgm, log, "cut");
}

// ---- The writer on its own --------------------------------------------------------------------

TEST(VgmWriter, WaitsTakeTheShortestCommandsForTheRoundedCumulativeTime) {
  struct Case {
    uint64_t nativeSample;  // of one write after a write at 0
    std::vector<uint8_t> wait;
  } cases[] = {
      {1, {0x70}},                        // 0.89 rounds to 1
      {18, {0x7F}},                       // 15.97: 16
      {19, {0x61, 0x11, 0x00}},           // 16.85: 17
      {829, {0x62}},                      // 735.37: 1/60 s
      {994, {0x63}},                      // 881.72: 1/50 s
      {73882, {0x61, 0xFF, 0xFF, 0x70}},  // 65536.17: the longest wait and one more
      {147764, {0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x71}},  // 131072.34
  };
  for (const Case& c : cases) {
    render::VgmSong song;
    song.writes = {{0, 0x01, 0x20}, {c.nativeSample, 0xB0, 0x31}};
    song.endSample = c.nativeSample;
    const std::vector<uint8_t> bytes = render::BuildVgm(song);
    std::vector<uint8_t> data(bytes.begin() + 0x100, bytes.begin() + 0x100 + 3 + c.wait.size());
    std::vector<uint8_t> expected = {0x5A, 0x01, 0x20};
    expected.insert(expected.end(), c.wait.begin(), c.wait.end());
    EXPECT_EQ(data, expected) << c.nativeSample;
    const VgmRead vgm = ReadVgm(bytes);
    EXPECT_EQ(vgm.writes.at(1).time, render::VgmSamplesFor(c.nativeSample)) << c.nativeSample;
  }
}

TEST(VgmWriter, ManyShortStepsDoNotDrift) {
  // Writes two native samples apart: 1.774 VGM samples each, so single rounded steps would
  // give 2 each and drift by a quarter sample per write.
  render::VgmSong song;
  for (uint64_t i = 0; i < 10000; ++i) song.writes.push_back({2 * i, 0xA0, 0x00});
  song.endSample = 20000;
  const VgmRead vgm = ReadVgm(render::BuildVgm(song));
  ASSERT_EQ(vgm.writes.size(), 10000u);
  for (size_t i = 0; i < vgm.writes.size(); ++i) {
    ASSERT_NEAR(static_cast<double>(vgm.writes[i].time), 2.0 * Real(i) * kVgmHz / kNativeHz, 0.5)
        << i;
  }
  EXPECT_EQ(vgm.waited, 17741u);  // 20000 * 44100 / 49716 = 17740.77
}

TEST(VgmWriter, LoopsWithoutWritesOrTimeAndTitlesOutsideAscii) {
  struct Case {
    const char* what;
    std::optional<render::VgmLoop> loop;
    size_t loopWrite;  // expected write index the loop offset points at (99: past them)
    uint32_t loopSamples;
  } cases[] = {
      {"no loop", std::nullopt, 0, 0},
      {"at the second write", render::VgmLoop{1, 1000}, 1, 1774},
      {"after the last write, before the end", render::VgmLoop{2, 2500}, 99, 443},
      {"no time left: none", render::VgmLoop{2, 3000}, 0, 0},
  };
  for (const Case& c : cases) {
    render::VgmSong song;
    song.writes = {{0, 0x01, 0x20}, {1000, 0xB0, 0x31}};
    song.endSample = 3000;
    song.loop = c.loop;
    const VgmRead vgm = ReadVgm(render::BuildVgm(song));
    EXPECT_EQ(vgm.error, "") << c.what;
    EXPECT_EQ(vgm.U32(0x20), c.loopSamples) << c.what;
    if (c.loopSamples == 0) {
      EXPECT_EQ(vgm.U32(0x1C), 0u) << c.what;
    } else if (c.loopWrite == 99) {
      // The loop begins with the wait that runs to the end.
      EXPECT_EQ(vgm.Target(0x1C) + 3, vgm.endOffset) << c.what;
      EXPECT_EQ(vgm.bytes.at(vgm.Target(0x1C)), 0x61) << c.what;
    } else {
      EXPECT_EQ(vgm.Target(0x1C), vgm.writes.at(c.loopWrite).offset) << c.what;
    }
  }
  struct Title {
    std::string name;
    std::u16string tagged;
  } titles[] = {
      {"Menuet \xC3\xA9t\xC3\xA9", u"Menuet \u00E9t\u00E9"},
      {"clef \xF0\x9D\x84\x9E", u"clef \U0001D11E"},  // a surrogate pair
      {"bad\xFF"
       "byte",
       u"bad\uFFFDbyte"},
      {"line\nbreak\x1B[2J", u"line\uFFFDbreak\uFFFD[2J"},
      {"rub\x7Fout", u"rub\uFFFDout"},  // DEL is a control character too
  };
  for (const Title& t : titles) {
    render::VgmSong song;
    song.title = t.name;
    const VgmRead vgm = ReadVgm(render::BuildVgm(song));
    ASSERT_EQ(vgm.gd3.size(), 11u);
    EXPECT_EQ(vgm.gd3[0], t.tagged);
    EXPECT_EQ(vgm.gd3[1], t.tagged);
  }
}

// ---- Played back ------------------------------------------------------------------------------

// The VGM's writes played on our chip at their 44.1 kHz times mapped to native samples (the
// writes at time 0 as the chip's start-up writes), against the native render of the pass.
TEST_F(VgmFiles, PlayedBackOnOurChipComesCloseToTheNativeRender) {
  const std::string song = std::string(QT_SOURCE_DIR) + "/songs/minuet.hsc";
  const VgmRead vgm = Export(song, "minuet.vgm");
  ASSERT_EQ(vgm.error, "");
  const uint64_t length =
      static_cast<uint64_t>(std::llround(Real(vgm.waited) * kNativeHz / kVgmHz));

  std::string error;
  const std::optional<replayer::SongImage> image = render::ReadSong(song, error);
  ASSERT_TRUE(image) << error;
  render::RenderPlan plan;
  plan.endSample = length;
  std::vector<int16_t> native;
  render::RenderSong(*image, plan, [&](const int16_t* s, size_t n) {
    native.insert(native.end(), s, s + n);
    return true;
  });

  opl::Ym3812 chip;
  std::vector<int16_t> played(length);
  size_t i = 0;
  for (; i < vgm.writes.size() && vgm.writes[i].time == 0; ++i)
    chip.Write(vgm.writes[i].reg, vgm.writes[i].value);
  chip.Render(nullptr, 0);
  uint64_t now = 0;
  for (; i <= vgm.writes.size(); ++i) {
    const uint64_t at = i == vgm.writes.size()
                            ? length
                            : std::min<uint64_t>(length, std::llround(Real(vgm.writes[i].time) *
                                                                      kNativeHz / kVgmHz));
    if (at > now) chip.Render(played.data() + now, static_cast<size_t>(at - now));
    now = std::max(now, at);
    if (i < vgm.writes.size()) chip.Write(vgm.writes[i].reg, vgm.writes[i].value);
  }
  ASSERT_EQ(native.size(), played.size());

  double signal = 0, noise = 0;
  size_t same = 0;
  for (size_t s = 0; s < native.size(); ++s) {
    signal += static_cast<double>(native[s]) * native[s];
    const double d = static_cast<double>(native[s]) - played[s];
    noise += d * d;
    same += native[s] == played[s];
  }
  if (signal == 0) GTEST_SKIP() << "the chip is the silent stand-in";
  const double snr = noise == 0 ? 999 : 10 * std::log10(signal / noise);
  RecordProperty("snr_db", std::to_string(snr));
  std::printf("VGM playback against the native render: SNR %.1f dB, %.1f%% of samples equal\n", snr,
              100.0 * static_cast<double>(same) / static_cast<double>(native.size()));
  // Not identical: the 44.1 kHz grid holds fewer instants than the chip's 49,716 a second, so
  // about one write in nine comes back a native sample early or late. A key-on moved by a
  // sample shifts its note's phase and the envelope steps it meets on the chip's global
  // counters (about 16 dB here; the same writes at their exact native times give 46 dB, the
  // rest being the first tick's writes at time 0 taken as start-up writes). Writes out of
  // order or drifting in time fall below 0 dB.
  EXPECT_GT(snr, 12.0);
}

}  // namespace
