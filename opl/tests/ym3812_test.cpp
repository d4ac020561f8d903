/*
 * Drives the emulated chip as a program would, through register writes and rendered samples, and
 * judges it by what comes out: pitch, loudness, silence, status bits and queue length. Most tests
 * build a new chip, make an empty render, issue a voice from SineVoice, let it settle over some
 * samples and then measure the next stretch. Writes queue up and take effect as rendering
 * advances, so a test must render after writing before it looks at the result. Tests that claim
 * two chips behave alike compare their samples exactly, while pitch and timing tests allow a small
 * tolerance.
 */
#include "opl/ym3812.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using opl::Ym3812;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// At 49,716 Hz this is about 20.11 microseconds, so the 80.5 and 321.8 microsecond timer steps
// below are 4 and 16 samples.
constexpr double kSampleUs = 1e6 / opl::kNativeRateHz;

// Each call moves the chip on by n samples, so successive calls return adjoining stretches and a
// discarded result is a way to let time pass.
std::vector<int16_t> Render(Ym3812& chip, size_t n) {
  std::vector<int16_t> out(n);
  chip.Render(out.data(), n);
  return out;
}

// No time passes here: the writes keep their order and wait in the chip's queue until later
// renders reach them.
void Issue(Ym3812& chip, const Writes& writes) {
  for (const auto& [reg, value] : writes) chip.Write(reg, value);
}

// Operator register offsets of a channel.
uint8_t ModulatorOffset(int channel) {
  // Operators come in blocks of eight offsets, each serving three channels: channel 4 gives 1 * 8
  // + 1 = 9, and its carrier is three higher at 12.
  return static_cast<uint8_t>(channel / 3 * 8 + channel % 3);
}
uint8_t CarrierOffset(int channel) {
  return static_cast<uint8_t>(ModulatorOffset(channel) + 3);
}

// A plain sine on `channel`: carrier at full level, MULT 1, instant attack, no decay; the
// modulator is at its lowest level (TL 63) so it barely bends the carrier.
Writes SineVoice(int channel, uint16_t fnumber, int block, uint8_t channel_base = 0) {
  const uint8_t m = ModulatorOffset(channel);
  const uint8_t c = CarrierOffset(channel);
  // The base moves only the A0h, B0h and C0h writes. The operator writes stay with the real
  // channel, so a test can reach one voice through another channel address.
  const auto ch = static_cast<uint8_t>(channel_base + channel);
  // Key-on comes last, so the note starts with its levels, rates and pitch in place. F-number 577
  // (241h) in block 4 gives A0h = 41h and B0h = 20h | 10h | 02h = 32h. The F-number must stay
  // below 400h and the block below 8, or their bits run into the block and key fields.
  return {
      {static_cast<uint8_t>(0x20 + m), 0x21},
      {static_cast<uint8_t>(0x20 + c), 0x21},  // EGT, MULT 1
      {static_cast<uint8_t>(0x40 + m), 0x3F},
      {static_cast<uint8_t>(0x40 + c), 0x00},
      {static_cast<uint8_t>(0x60 + m), 0xF0},
      {static_cast<uint8_t>(0x60 + c), 0xF0},
      {static_cast<uint8_t>(0x80 + m), 0x00},
      {static_cast<uint8_t>(0x80 + c), 0x00},
      {static_cast<uint8_t>(0xC0 + ch), 0x00},
      {static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnumber & 0xFF)},
      {static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | block << 2 | fnumber >> 8)},
  };
}

// Frequency from the rising crossings of a periodic signal (with hysteresis).
double MeasureHz(const std::vector<int16_t>& pcm) {
  // A rise counts once the signal has been below -1000 and then passes 1000, so ripple around zero
  // adds no false crossings. A signal that stays within these limits yields 0 Hz.
  constexpr int kThreshold = 1000;
  std::vector<size_t> rises;
  bool low = false;
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (pcm[i] < -kThreshold) {
      low = true;
    } else if (pcm[i] > kThreshold && low) {
      rises.push_back(i);
      low = false;
    }
  }
  if (rises.size() < 2) return 0;
  // N rises enclose N - 1 periods. For example, 101 rises spread over 11,359 samples give 100 *
  // 49716 / 11359, about 437.7 Hz.
  return static_cast<double>(rises.size() - 1) * opl::kNativeRateHz /
         static_cast<double>(rises.back() - rises.front());
}

bool HasNegative(const std::vector<int16_t>& pcm) {
  return std::any_of(pcm.begin(), pcm.end(), [](int16_t s) { return s < 0; });
}

bool IsSilent(const std::vector<int16_t>& pcm) {
  // Silence means exact zeros; even a constant offset of 1 fails.
  return std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; });
}

struct Pitch {
  uint16_t fnumber;
  int block;
};

TEST(Ym3812, SinePitchFollowsFnumberAndBlock) {
  const Pitch cases[] = {{577, 4}, {0x200, 3}, {0x3FF, 5}, {0x100, 6}, {345, 2}, {0x2AE, 7}};
  for (const Pitch& p : cases) {
    SCOPED_TRACE(testing::Message() << "F-number " << p.fnumber << ", block " << p.block);
    Ym3812 chip;
    // Writes made before the first render belong to the start-up preamble; this empty render
    // closes it, so the voice is issued to a running chip.
    chip.Render(nullptr, 0);
    Issue(chip, SineVoice(0, p.fnumber, p.block));
    Render(chip, 1000);  // attack and settling
    // F-number 577 in block 4 gives 577 * 49716 / 65536, about 437.7 Hz; each block up doubles the
    // pitch.
    const double expected =
        p.fnumber * opl::kNativeRateHz / static_cast<double>(1 << (20 - p.block));
    // One second holds at least 65 periods of the lowest case, so a crossing found one sample off
    // shifts the result far less than the 0.1% allowed.
    EXPECT_NEAR(MeasureHz(Render(chip, opl::kNativeRateHz)), expected, expected * 1e-3);
  }
}

// The carrier's frequency multiple for each MULT value: 1/2, then 1 to 10, 10, 12, 12, 15, 15.
TEST(Ym3812, SinePitchFollowsEveryMultiple) {
  const double multiples[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  for (uint8_t mult = 0; mult < 16; ++mult) {
    SCOPED_TRACE(testing::Message() << "MULT " << int{mult});
    Ym3812 chip;
    chip.Render(nullptr, 0);
    Issue(chip, SineVoice(0, 0x200, 3));
    // Replaces the carrier's 20h value queued by SineVoice. Bit 20h keeps the sustain hold on,
    // without which the note would not stay at its level, and the modulator keeps MULT 1.
    chip.Write(static_cast<uint8_t>(0x20 + CarrierOffset(0)), static_cast<uint8_t>(0x20 | mult));
    Render(chip, 1000);
    const double expected =
        0x200 * opl::kNativeRateHz / static_cast<double>(1 << 17) * multiples[mult];
    EXPECT_NEAR(MeasureHz(Render(chip, opl::kNativeRateHz)), expected, expected * 1e-3);
  }
}

// The sustain level holds the decay 3 dB per SL step down; SL 15 is 93 dB, not 45.
TEST(Ym3812, DecayHoldsAtTheSustainLevel) {
  // Returns the loudest absolute sample once the decay has settled at the given sustain level. The
  // window of 4000 samples spans about 31 periods, so it is sure to include the wave's peaks.
  auto peak = [](int sl) {
    Ym3812 chip;
    chip.Render(nullptr, 0);
    // Before the key goes on: AR 15, DR 15 and the level.
    Writes voice = SineVoice(0, 0x200, 4);
    // The list is edited before it is issued because its last entry is the key-on; rates written
    // afterwards would meet a note already under way.
    for (auto& [reg, value] : voice) {
      if (reg == 0x60 + CarrierOffset(0)) value = 0xFF;
      if (reg == 0x80 + CarrierOffset(0)) value = static_cast<uint8_t>(sl << 4);
    }
    Issue(chip, voice);
    Render(chip, 10000);  // down to the sustain level, and held there (EGT)
    const std::vector<int16_t> pcm = Render(chip, 4000);
    int most = 0;
    for (int16_t s : pcm) most = std::max(most, std::abs(int{s}));
    return most;
  };
  const double full = peak(0);
  // A loud reference keeps the quiet peaks measurable: SL 14 is 42 dB down, a factor of about 126,
  // so rounding to whole samples must still fit in the 1 dB tolerance.
  ASSERT_GT(full, 1000);
  for (int sl : {1, 4, 8, 14}) {
    const double db = 20 * std::log10(full / peak(sl));
    EXPECT_NEAR(db, 3.0 * sl, 1.0) << "SL " << sl;
  }
  EXPECT_LT(peak(15), full * std::pow(10.0, -60 / 20.0)) << "SL 15: 45 dB would be about 23";
}

struct TimerPeriod {
  int timer;       // 1 or 2
  uint8_t preset;  // counts up from here to the overflow at 256
  double step_us;
};

TEST(Ym3812, TimersOverflowEveryStepTimesCountsLeft) {
  const TimerPeriod cases[] = {{1, 0x00, 80.5},  {1, 0x80, 80.5},  {1, 0xF0, 80.5},
                               {2, 0x00, 321.8}, {2, 0xC0, 321.8}, {2, 0xFC, 321.8}};
  for (const TimerPeriod& t : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << t.timer << " preset " << int{t.preset});
    Ym3812 chip;
    chip.Render(nullptr, 0);
    const uint8_t flag = t.timer == 1 ? 0x40 : 0x20;
    chip.Write(t.timer == 1 ? 0x02 : 0x03, t.preset);
    chip.Write(0x04, t.timer == 1 ? 0x01 : 0x02);
    // Steps one sample at a time until the flag matches, which dates the change to the sample. The
    // cap of 200,000 ends the loop if the flag never changes; the longest period here is about
    // 4096 samples.
    const auto render_until = [&](bool set) {
      for (int i = 0; i < 200000 && ((chip.ReadStatus() & flag) != 0) != set; ++i) {
        Render(chip, 1);
      }
      return chip.SamplesRendered();
    };
    const uint64_t first = render_until(true);
    chip.Write(0x04, 0x80);  // clear the flags; the timer runs on
    // The clearing write is queued, so the flag is still set for a moment. Without this wait the
    // next call would return at once with the first overflow.
    render_until(false);
    const uint64_t second = render_until(true);
    const double expected_us = (256 - t.preset) * t.step_us;
    // Measuring from overflow to overflow leaves out the delay before the start write takes
    // effect. Preset F0h on timer 1 leaves 16 counts, or 1288 microseconds.
    EXPECT_NEAR(static_cast<double>(second - first) * kSampleUs, expected_us,
                expected_us * 1e-3 + kSampleUs);
  }
}

// The AdLib detection sequence a program runs at start-up.
TEST(Ym3812, DetectionProbeSeesTimer1Overflow) {
  Ym3812 chip;
  chip.Write(0x04, 0x60);
  chip.Write(0x04, 0x80);
  chip.Render(nullptr, 0);
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0x00);
  chip.Write(0x02, 0xFF);
  // 21h starts timer 1 with timer 2 masked. Preset FFh leaves one count, so the overflow comes
  // long before the 1400 samples (28 ms) are over, and the status shows the IRQ bit 80h with timer
  // 1's 40h.
  chip.Write(0x04, 0x21);
  Render(chip, 1400);  // about two display frames
  EXPECT_EQ(chip.ReadStatus() & 0xE0, 0xC0);
}

struct StatusStep {
  Writes writes;
  size_t samples;  // rendered after the writes
  uint8_t status;
};

struct StatusCase {
  const char* what;
  std::vector<StatusStep> steps;
};

TEST(Ym3812, StatusShowsUnmaskedTimerFlags) {
  // The steps of one case share a chip, so flags carry over from step to step. The 100-sample
  // steps only give the control write time to leave the queue.
  const StatusCase cases[] = {
      {"timer 1 started", {{{{0x02, 0xFF}, {0x04, 0x01}}, 1400, 0xC0}}},
      {"timer 1 masked", {{{{0x02, 0xFF}, {0x04, 0x41}}, 1400, 0x00}}},
      {"timer 2 started", {{{{0x03, 0xFF}, {0x04, 0x02}}, 1400, 0xA0}}},
      {"both started", {{{{0x02, 0xFF}, {0x03, 0xFF}, {0x04, 0x03}}, 1400, 0xE0}}},
      {"loaded, not started", {{{{0x02, 0xFF}, {0x03, 0xFF}}, 1400, 0x00}}},
      {"flags survive a stop, bit 7 clears them",
       {{{{0x02, 0xFF}, {0x04, 0x01}}, 1400, 0xC0},
        {{{0x04, 0x00}}, 100, 0xC0},
        {{{0x04, 0x80}}, 100, 0x00}}},
      {"masking clears a set flag",
       {{{{0x02, 0xFF}, {0x04, 0x01}}, 1400, 0xC0}, {{{0x04, 0x40}}, 100, 0x00}}},
      {"an unmasked timer sets its flag again",
       {{{{0x02, 0xFF}, {0x04, 0x41}}, 1400, 0x00}, {{{0x04, 0x01}}, 1400, 0xC0}}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ym3812 chip;
    chip.Render(nullptr, 0);
    for (const StatusStep& step : c.steps) {
      Issue(chip, step.writes);
      Render(chip, step.samples);
      EXPECT_EQ(chip.ReadStatus(), step.status);
    }
  }
}

TEST(Ym3812, UnusedAddressesDoNothing) {
  const uint8_t unused[] = {0x00, 0x05, 0x06, 0x07, 0x09, 0x1F, 0x26, 0x27, 0x2E,
                            0x2F, 0x36, 0x3F, 0x46, 0x57, 0x6E, 0x78, 0x8F, 0x96,
                            0xAC, 0xAD, 0xBC, 0xCC, 0xCD, 0xD0, 0xDF, 0xF6, 0xFF};
  const auto render = [](int address) {
    Ym3812 chip;
    // With wave select enabled, a stray write that landed in a wave register could be heard.
    chip.Write(0x01, 0x20);
    chip.Render(nullptr, 0);
    Issue(chip, SineVoice(0, 577, 4));
    std::vector<int16_t> out = Render(chip, 2000);
    // The write hits a note already sounding, with all bits set; -1 skips it and gives the
    // reference. An unused address must leave the later samples identical.
    if (address >= 0) chip.Write(static_cast<uint8_t>(address), 0xFF);
    const std::vector<int16_t> rest = Render(chip, 4000);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const std::vector<int16_t> plain = render(-1);
  for (uint8_t address : unused) {
    EXPECT_EQ(render(address), plain) << "address " << std::hex << int{address};
  }
}

struct Alias {
  uint8_t channel_offset;  // low nibble of A0h-C8h used for the writes
  int channel;             // the channel it reaches
};

TEST(Ym3812, LastTwoChannelAddressesActAsChannels0And1) {
  const Alias cases[] = {{0xE, 0}, {0xF, 1}};
  for (const Alias& a : cases) {
    SCOPED_TRACE(int{a.channel_offset});
    Ym3812 direct;
    Ym3812 alias;
    direct.Render(nullptr, 0);
    alias.Render(nullptr, 0);
    Issue(direct, SineVoice(a.channel, 577, 4));
    // The base is the offset less the channel: Eh - 0 and Fh - 1 are both 14, so channel 0's pitch
    // goes to AEh and its key to BEh.
    Issue(alias, SineVoice(a.channel, 577, 4, static_cast<uint8_t>(a.channel_offset - a.channel)));
    EXPECT_EQ(Render(alias, 3000), Render(direct, 3000));
  }
}

TEST(Ym3812, ChannelAddresses9To11ReachChannels0To2) {
  const Alias cases[] = {{0x9, 0}, {0xA, 1}, {0xB, 2}};
  for (const Alias& a : cases) {
    SCOPED_TRACE(int{a.channel_offset});
    Ym3812 chip;
    chip.Render(nullptr, 0);
    Issue(chip, SineVoice(a.channel, 577, 4, static_cast<uint8_t>(a.channel_offset - a.channel)));
    Render(chip, 1000);
    EXPECT_NEAR(MeasureHz(Render(chip, 20000)), 437.7, 0.5);
  }
}

TEST(Ym3812, ChannelAddress12KeysNothing) {
  Ym3812 chip;
  chip.Render(nullptr, 0);
  // Channel 0's operators are fully set up, so silence here shows that the key-on at BCh reached
  // no channel.
  Issue(chip, SineVoice(0, 577, 4, 0xC));  // A0h/B0h/C0h + 12: ACh, BCh, CCh
  EXPECT_TRUE(IsSilent(Render(chip, 3000)));
}

struct WaveSelectCase {
  const char* what;
  Writes writes;  // around the carrier's E3h write of wave 1 (the positive half only)
  bool negative_half;
};

TEST(Ym3812, WaveSelectNeedsTheEnableBit) {
  const WaveSelectCase cases[] = {
      {"disabled: E0h writes are ignored", {{0xE3, 0x01}}, true},
      {"enabled", {{0x01, 0x20}, {0xE3, 0x01}}, false},
      {"a stored wave stays after disabling", {{0x01, 0x20}, {0xE3, 0x01}, {0x01, 0x00}}, false},
      {"only the low two bits select", {{0x01, 0x20}, {0xE3, 0xFC}}, true},
  };
  for (const WaveSelectCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ym3812 chip;
    chip.Render(nullptr, 0);
    Issue(chip, c.writes);
    // SineVoice writes neither 01h nor E3h, so the wave chosen by the case is still in force when
    // the note starts.
    Issue(chip, SineVoice(0, 577, 4));
    Render(chip, 1000);
    EXPECT_EQ(HasNegative(Render(chip, 3000)), c.negative_half);
  }
}

TEST(Ym3812, ResetReturnsToPowerOn) {
  const auto play = [](Ym3812& chip) {
    chip.Write(0x01, 0x20);
    chip.Render(nullptr, 0);
    Issue(chip, SineVoice(3, 0x2AE, 5));
    return Render(chip, 5000);
  };
  Ym3812 fresh;
  const std::vector<int16_t> expected = play(fresh);

  Ym3812 used;
  used.Render(nullptr, 0);
  Issue(used, SineVoice(0, 577, 4));
  // Leaves much to undo: a running timer with its flag set, plus deep tremolo, deep vibrato and
  // rhythm mode from BDh = E0h.
  Issue(used, {{0x02, 0xFF}, {0x04, 0x01}, {0xBD, 0xE0}});
  Render(used, 3000);
  used.Write(0xB0, 0x00);  // still in the queue at the reset
  used.Reset();
  EXPECT_EQ(used.SamplesRendered(), 0u);
  EXPECT_EQ(used.PendingWrites(), 0u);
  EXPECT_EQ(used.ReadStatus(), 0x00);
  EXPECT_EQ(play(used), expected);
}

TEST(Ym3812, WritesIssuedTogetherGoInSpacingApart) {
  const unsigned spacings[] = {1, 2, 3};
  constexpr size_t kWrites = 20;
  for (unsigned spacing : spacings) {
    SCOPED_TRACE(spacing);
    Ym3812 chip(spacing);
    chip.Render(nullptr, 0);
    Render(chip, 10);
    // Repeated writes to one register must remain separate queue entries, so all 20 are counted.
    for (size_t i = 0; i < kWrites; ++i) chip.Write(0xA0, static_cast<uint8_t>(i));
    EXPECT_EQ(chip.PendingWrites(), kWrites);
    // At spacing 2 this renders 36 samples, too few for 20 writes two samples apart; the next 6
    // samples must then empty the queue.
    Render(chip, (kWrites - 2) * spacing);
    EXPECT_GT(chip.PendingWrites(), 0u);
    Render(chip, 2 * spacing + 2);
    EXPECT_EQ(chip.PendingWrites(), 0u);
  }
}

TEST(Ym3812, SilentChipRendersZeros) {
  Ym3812 chip;
  chip.Render(nullptr, 0);
  EXPECT_TRUE(IsSilent(Render(chip, 100000)));
  // The sample count must advance through silence just as it does through sound.
  EXPECT_EQ(chip.SamplesRendered(), 100000u);
}

}  // namespace
