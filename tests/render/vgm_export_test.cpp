// VGM export: the writer's commands, header and tag, and a file played back on our chip against
// the native render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/vgm_writer.h"
#include "vgm_reader.h"

namespace {

using namespace vgm_test;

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

  const std::vector<int16_t> played = PlayOnOurChip(vgm, length);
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
