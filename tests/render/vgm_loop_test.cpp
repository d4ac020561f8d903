// VGM loops as the player plays them when the song comes round, and files without a loop that
// end quietly: songs that stress the loop, read back against the register log of --opl-log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "tests/common/song_builder.h"
#include "vgm_reader.h"
#include "vgm_songs.h"

namespace {

using qt_test::SongBuilder;
using namespace vgm_test;

// Instrument records: 20h, 40h, 60h, 80h (carrier, modulator), C0h, E0h (carrier, modulator),
// fine tune in the high nibble. Besides the sine: its fine-tuned twin, and an additive organ
// whose two operators both sound.
constexpr qt_test::InstrumentBytes kTunedSine = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0,
                                                 0x05, 0x05, 0x00, 0x00, 0x00, 0x30};
constexpr qt_test::InstrumentBytes kAdditive = {0x21, 0x21, 0x00, 0x00, 0xF0, 0xF0,
                                                0x05, 0x05, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kD4 = 39, kE4 = 41, kG4 = 44;

// The ticks of the player's passes, as the song walk (tested on its own) finds them.
struct Passes {
  uint64_t loopTick = 0;    // in the first pass
  uint64_t secondTick = 0;  // where the second pass begins
  uint64_t Repeat() const { return secondTick - loopTick; }
};

std::optional<Passes> PlayerPasses(const std::string& song) {
  std::string error;
  const std::optional<replayer::SongImage> image = render::ReadSong(song, error);
  if (!image) return std::nullopt;
  const render::SongWalk walk = render::WalkSong(*image, render::WalkTicksFor(1800));
  if (!walk.Loops()) return std::nullopt;
  return Passes{walk.loopFirstTick, walk.loopPoint->tick};
}

// The tick that starts at a VGM time, if one does.
std::optional<uint64_t> TickAtVgmTime(uint64_t time) {
  uint64_t k = 1;
  while (VgmTime(pc::TimerTickSample(k)) < time) ++k;
  if (VgmTime(pc::TimerTickSample(k)) != time) return std::nullopt;
  return k;
}

// The writes of each tick 0 .. last, as register and value.
std::vector<std::vector<std::pair<uint8_t, uint8_t>>> ByTick(const RegisterLog& log,
                                                             uint64_t last) {
  std::vector<std::vector<std::pair<uint8_t, uint8_t>>> ticks(last + 1);
  for (const LogWrite& w : log.writes) {
    if (w.tick <= last) ticks[w.tick].emplace_back(w.reg, w.value);
  }
  return ticks;
}

size_t WritesBefore(const RegisterLog& log, uint64_t tick) {
  return static_cast<size_t>(std::count_if(log.writes.begin(), log.writes.end(),
                                           [&](const LogWrite& w) { return w.tick < tick; }));
}

TEST_F(VgmFiles, LoopAsThePlayerPlaysWhenTheSongComesRound) {
  struct Case {
    std::string what;
    SongBuilder song;
  } cases[] = {
      // A fine-tuned note struck late in the loop is still held when the loop starts again:
      // the fine tune rewrites its frequency every tick.
      {"fine tune held",
       IntroAndLoop().Instrument(0, kTunedSine).Cell(0, 0, 0, kC4, 0x00).Cell(1, 2, 0, kE4, 0x00)},
      // The loop's first row slides whatever note is held: the intro's the first time.
      {"relative slide", IntroAndLoop()
                             .Instrument(0, kSine)
                             .Cell(0, 0, 0, kC4, 0x00)
                             .Cell(1, 0, 0, 0x00, 0x13)
                             .Cell(1, 2, 0, kE4, 0x00)},
      // A level effect on an additive organ sets both operators, on an FM instrument the carrier
      // alone: the loop starts on the organ the first time, on the FM sine later.
      {"level effect on an additive instrument", IntroAndLoop()
                                                     .Instrument(0, kAdditive)
                                                     .Instrument(1, kSine)
                                                     .Cell(0, 0, 0, kC4, 0x00)
                                                     .Cell(1, 0, 0, kD4, 0xC8)
                                                     .Cell(1, 2, 0, 0x80, 0x00)
                                                     .Cell(1, 4, 0, 0x80, 0x01)},
      // The level an effect set late in the loop is the level the loop starts with again.
      {"level carried across the loop", IntroAndLoop()
                                            .Instrument(0, kAdditive)
                                            .Cell(0, 0, 0, kC4, 0x00)
                                            .Cell(1, 0, 0, kD4, 0x00)
                                            .Cell(1, 3, 0, 0x00, 0xC6)},
      // The song starts over at order 0: the first time after the start's writes, later after
      // the held notes of the pass's end.
      {"loop to order 0", SongBuilder(1)
                              .Orders({0x00})
                              .Instrument(0, kTunedSine)
                              .Instrument(1, kSine)
                              .Cell(0, 0, 0, kC4, 0x00)
                              .Cell(0, 2, 1, kG4, 0x00)
                              .Cell(0, 4, kSpare, 0, kBreak)},
      // Speed 1 and a break on the only row: every tick plays the row again.
      {"one-tick loop", SongBuilder(1)
                            .Orders({0x00, 0x80})
                            .Instrument(0, kTunedSine)
                            .Cell(0, 0, 0, kC4, 0xC4)
                            .Cell(0, 0, 1, 0x00, 0xF0)
                            .Cell(0, 0, kSpare, 0, kBreak)},
      // A jump back to order 2, well into the song, after a speed change; pattern 2 is one row
      // long.
      {"jump back", SongBuilder(3)
                        .Orders({0x00, 0x02, 0x00, 0x82})
                        .Cell(0, 0, 0, 0x31, 0x00)
                        .Cell(0, 1, 1, 0x31, 0xF3)
                        .Cell(2, 0, 2, 0x00, kBreak)},
      // Nothing plays: after the start's writes, the loop holds time and no write.
      {"silent song", SongBuilder(1).Orders({0x00})},
  };
  std::vector<std::pair<std::string, std::string>> songs;
  for (Case& c : cases) songs.emplace_back(c.what, c.song.WriteFile(c.what + ".hsc"));
  for (const char* team : {"minuet", "greensleeves", "march"}) {
    songs.emplace_back(team, std::string(QT_SOURCE_DIR) + "/songs/" + team + ".hsc");
  }

  for (const auto& [what, song] : songs) {
    SCOPED_TRACE(what);
    const VgmRead vgm = Export(song, what + ".vgm");
    ExpectPlainHeader(vgm);
    ASSERT_TRUE(vgm.Loops());

    // Three passes of the player; the file holds whole ticks from the start.
    const std::optional<Passes> passes = PlayerPasses(song);
    ASSERT_TRUE(passes);
    const uint64_t repeat = passes->Repeat();
    const uint64_t lastTick = passes->secondTick + 2 * repeat - 1;
    const RegisterLog log = ReadRegisterLog(song, lastTick, Path(what + ".log"));
    const std::optional<uint64_t> end = TickAtVgmTime(vgm.waited);
    ASSERT_TRUE(end) << "the file ends between ticks";
    ASSERT_LE(*end, lastTick + 1) << "the file holds more than two passes";

    // The file's writes are the player's, in order, at the chip's times.
    const size_t count = WritesBefore(log, *end);
    EXPECT_EQ(vgm.writes.size(), count);
    ExpectWritesAsTheChipTakesThem(vgm, log, count, what);

    // The loop: one repeat's ticks, starting where a pass's loop starts, from that tick's first
    // write.
    const std::optional<uint64_t> loopStart = TickAtVgmTime(vgm.waited - vgm.U32(0x20));
    ASSERT_TRUE(loopStart) << "the loop starts between ticks";
    EXPECT_EQ(*end - *loopStart, repeat);
    EXPECT_GE(*loopStart, passes->loopTick);
    EXPECT_EQ((*loopStart - passes->loopTick) % repeat, 0u);
    EXPECT_EQ(vgm.LoopWrite(), WritesBefore(log, *loopStart));

    // Tick by tick, the loop's writes are those of the player's second pass and of its third,
    // and it leaves the registers as it found them.
    const auto ticks = ByTick(log, lastTick);
    uint64_t differ = 0;
    for (uint64_t i = 0; i < repeat; ++i) {
      const auto& looped = ticks[*loopStart + i];
      if (looped != ticks[passes->secondTick + i] ||
          looped != ticks[passes->secondTick + repeat + i])
        ++differ;
    }
    EXPECT_EQ(differ, 0u) << "of " << repeat << " loop ticks";
    std::printf("%s: %llu of %llu loop ticks differ from the player's second and third pass\n",
                what.c_str(), static_cast<unsigned long long>(differ),
                static_cast<unsigned long long>(repeat));
    EXPECT_TRUE(vgm.RegistersAfter(vgm.LoopWrite()) == vgm.RegistersAfter(vgm.writes.size()))
        << "the registers at the loop's end differ from those at its start";

    ASSERT_EQ(vgm.gd3.size(), 11u);
    EXPECT_EQ(vgm.gd3[0], std::u16string(what.begin(), what.end())) << "title";
    EXPECT_EQ(vgm.gd3[4], u"IBM PC/AT") << "system";
    EXPECT_EQ(vgm.gd3[9], u"Quavertone 1.1") << "converter";
    for (int field : {2, 3, 6, 7, 8, 10}) EXPECT_EQ(vgm.gd3[field], u"") << field;
  }
}

// A file without a loop holds the player's writes up to its stop, then keys every channel off
// with its operators' release at the fastest, so that hardware leaves no note hanging.
TEST_F(VgmFiles, FilesWithoutALoopEndWithEveryChannelKeyedOff) {
  const std::string drifting = DriftingSong().WriteFile("drifting.hsc");
  const std::string march = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
  const uint64_t tenth = pc::kSampleRateHz / 10;
  render::RenderSettings threeSeconds;
  threeSeconds.maxSeconds = 3;
  const uint64_t driftPass = pc::TimerTickSample(PlayerPasses(drifting).value().secondTick);
  struct Case {
    std::string what;
    std::string song;
    render::RenderSettings settings;
    uint64_t stopSample;  // the writes of the ticks before it are the player's
    uint64_t endSample;
    std::string says;
  } cases[] = {
      {"cut by the length limit", march, threeSeconds, 3 * pc::kSampleRateHz - tenth,
       3 * pc::kSampleRateHz, "0:03, ended at the length limit"},
      {"a replay that never settles",
       drifting,
       {},
       driftPass,
       driftPass + tenth,
       "the replay never comes round to the same state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    const VgmRead vgm = Export(c.song, c.what + ".vgm", c.settings, &said);
    ExpectPlainHeader(vgm);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(vgm.U32(0x1C), 0u) << "loop offset";
    EXPECT_EQ(vgm.U32(0x20), 0u) << "loop samples";
    EXPECT_EQ(vgm.waited, VgmTime(c.endSample));

    const RegisterLog log =
        ReadRegisterLog(c.song, TicksBefore(c.stopSample), Path(c.what + ".log"));
    constexpr size_t kSilencing = 27;  // two release rates and a key-off for each channel
    ASSERT_EQ(vgm.writes.size(), log.writes.size() + kSilencing);
    ExpectWritesAsTheChipTakesThem(vgm, log, log.writes.size(), c.what);

    const auto before = vgm.RegistersAfter(log.writes.size());
    const auto after = vgm.RegistersAfter(vgm.writes.size());
    int keyedOnBefore = 0;
    for (int channel = 0; channel < 9; ++channel) {
      keyedOnBefore += (before[0xB0 + channel] & 0x20) != 0;
      EXPECT_EQ(after[0xB0 + channel] & 0x20, 0) << "channel " << channel << " is keyed on";
      EXPECT_EQ(after[0xB0 + channel] & 0x1F, before[0xB0 + channel] & 0x1F)
          << "channel " << channel << " changed its pitch";
    }
    EXPECT_GT(keyedOnBefore, 0) << "nothing was sounding";
    for (int slot : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10,
                     0x11, 0x12, 0x13, 0x14, 0x15}) {
      EXPECT_EQ(after[0x80 + slot] & 0x0F, 0x0F) << "operator " << slot << " release";
    }
    EXPECT_GE(vgm.writes[log.writes.size()].time, VgmTime(c.stopSample));
    EXPECT_LT(vgm.writes.back().time, vgm.waited) << "the silencing is not before the end";

    // Played back, the last hundredth of a second is silence.
    const uint64_t length = c.endSample;
    const std::vector<int16_t> played = PlayOnOurChip(vgm, length);
    int loudest = 0;
    for (uint64_t s = length - pc::kSampleRateHz / 100; s < length; ++s) {
      loudest = std::max(loudest, std::abs(int{played[s]}));
    }
    EXPECT_EQ(loudest, 0);
  }
}

}  // namespace
