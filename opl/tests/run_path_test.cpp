// The fast path is an optimisation of the reference path: on any register stream the two must
// give the same samples and the same status. Random streams reach the corners the reference
// logs do not (timers, CSM, test bits, rhythm with odd keys, idle stretches between notes).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "opl/register_log.h"
#include "opl/ym3812.h"

namespace {

using opl::LogWrite;
using opl::RunPath;

// Which registers a stream may touch beyond the operator and channel registers.
struct Stream {
  const char* name;
  uint32_t seed;
  bool rhythm;      // BDh with random rhythm keys and depths
  bool timers;      // 02h-04h, with starts, masks and flag resets
  bool test_bits;   // 01h with full volume, frozen phase, LFO hold and wave select
  bool split;       // 08h with NTS and CSM
  int quiet_ticks;  // ticks between bursts, in which every voice is released: the chip idles
  uint32_t ticks;   // how long: 120 ticks is 6.6 s, 240 passes the envelope counter's wrap
};

constexpr Stream kStreams[] = {
    {"melodic", 1, false, false, false, false, 0, 120},
    {"melodic_with_rests", 2, false, false, false, false, 9, 120},
    {"rhythm", 3, true, false, false, false, 3, 120},
    {"timers", 4, false, true, false, false, 5, 120},
    {"timers_and_csm", 5, false, true, false, true, 2, 120},
    {"test_register", 6, false, false, true, false, 2, 120},
    {"everything", 7, true, true, true, true, 4, 120},
    {"everything_dense", 8, true, true, true, true, 0, 120},
    // Long silences skipped whole, one of them across the envelope counter's wrap at 10.55 s.
    {"long_rests", 9, false, false, false, false, 55, 240},
};

uint8_t RandomOperatorRegister(std::mt19937& rng) {
  static constexpr uint8_t kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  const uint8_t group = kGroups[rng() % 5];
  return static_cast<uint8_t>(group + rng() % 0x16);  // offsets 0-21, the unused ones too
}

uint8_t RandomChannelRegister(std::mt19937& rng) {
  static constexpr uint8_t kGroups[] = {0xA0, 0xB0, 0xC0};
  return static_cast<uint8_t>(kGroups[rng() % 3] + rng() % 16);  // aliases and holes too
}

std::vector<LogWrite> MakeStream(const Stream& s, uint32_t ticks) {
  std::mt19937 rng(s.seed);
  std::vector<LogWrite> writes;
  const auto put = [&](uint32_t tick, uint8_t reg, uint8_t value) {
    writes.push_back({tick, reg, value});
  };
  put(0, 0x01, 0x20);
  for (uint32_t tick = 1; tick < ticks; tick += 1 + static_cast<uint32_t>(s.quiet_ticks)) {
    // A note that sounds, whatever the random writes around it do to it.
    const int channel = static_cast<int>(rng() % 9);
    const auto carrier = static_cast<uint8_t>(channel / 3 * 8 + channel % 3 + 3);
    const auto ch = static_cast<uint8_t>(channel);
    for (const auto& [reg, value] :
         std::initializer_list<std::pair<uint8_t, uint8_t>>{{0x20 + carrier, 0x01},
                                                            {0x40 + carrier, 0x00},
                                                            {0x60 + carrier, 0xF2},
                                                            {0x80 + carrier, 0x35},
                                                            {0xA0 + ch, 0x41},
                                                            {0xB0 + ch, 0x32}}) {
      put(tick, reg, value);
    }
    const int burst = 4 + static_cast<int>(rng() % 24);
    for (int i = 0; i < burst; ++i) {
      const auto value = static_cast<uint8_t>(rng());
      const uint32_t pick = rng() % 16;
      if (pick < 7) {
        put(tick, RandomOperatorRegister(rng), value);
      } else if (pick < 12) {
        put(tick, RandomChannelRegister(rng), value);
      } else if (pick == 12 && s.rhythm) {
        put(tick, 0xBD, value);
      } else if (pick == 13 && s.timers) {
        static constexpr uint8_t kTimerRegisters[] = {0x02, 0x03, 0x04, 0x04};
        put(tick, kTimerRegisters[rng() % 4], value);
      } else if (pick == 14 && s.test_bits) {
        static constexpr uint8_t kTestValues[] = {0x20, 0x21, 0x24, 0xA0, 0x00, 0x20};
        put(tick, 0x01, kTestValues[rng() % 6]);
      } else if (pick == 15 && s.split) {
        put(tick, 0x08, value & 0xC0);
      } else {
        put(tick, static_cast<uint8_t>(0xB0 + rng() % 9), value & 0x1F);  // a key-off
      }
    }
    if (s.quiet_ticks > 0 && tick + 1 < ticks) {  // a quick release of everything
      if (s.rhythm) put(tick + 1, 0xBD, 0x00);
      for (uint8_t c = 0; c < 9; ++c) put(tick + 1, static_cast<uint8_t>(0xB0 + c), 0x00);
      for (uint8_t op = 0; op < 0x16; ++op) put(tick + 1, static_cast<uint8_t>(0x80 + op), 0x0F);
    }
  }
  return writes;
}

// Renders the stream in pieces of varying length, reading the status after each.
struct Rendering {
  std::vector<int16_t> samples;
  std::vector<uint8_t> status;
};

Rendering Render(const std::vector<LogWrite>& writes, uint32_t ticks, RunPath path) {
  opl::Ym3812 chip(2, path);
  Rendering r;
  size_t i = 0;
  for (; i < writes.size() && writes[i].tick == 0; ++i) chip.Write(writes[i].reg, writes[i].value);
  chip.Render(nullptr, 0);
  const uint64_t total = opl::SamplesForTicks(ticks);
  r.samples.resize(total);
  uint64_t done = 0;
  for (uint32_t tick = 1; tick <= ticks; ++tick) {
    const uint64_t at = std::min(total, opl::TickStartSample(tick));
    chip.Render(r.samples.data() + done, at - done);
    done = at;
    r.status.push_back(chip.ReadStatus());
    for (; i < writes.size() && writes[i].tick == tick; ++i) {
      chip.Write(writes[i].reg, writes[i].value);
    }
  }
  chip.Render(r.samples.data() + done, total - done);
  return r;
}

TEST(RunPaths, RandomStreamsGiveTheSameSamplesAndStatus) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.name);
    const std::vector<LogWrite> writes = MakeStream(s, s.ticks);
    const Rendering fast = Render(writes, s.ticks, RunPath::kFast);
    const Rendering plain = Render(writes, s.ticks, RunPath::kReference);
    ASSERT_EQ(fast.samples.size(), plain.samples.size());
    size_t first_difference = fast.samples.size();
    for (size_t k = 0; k < fast.samples.size(); ++k) {
      if (fast.samples[k] != plain.samples[k]) {
        first_difference = k;
        break;
      }
    }
    EXPECT_EQ(first_difference, fast.samples.size()) << "first differing sample";
    EXPECT_EQ(fast.status, plain.status);
    // A stream that never sounds would prove nothing.
    size_t loud = 0;
    for (int16_t v : plain.samples) loud += (v > 256 || v < -256) ? 1 : 0;
    EXPECT_GT(loud, plain.samples.size() / 100);
  }
}

TEST(RunPaths, ResetKeepsThePath) {
  opl::Ym3812 chip(3, RunPath::kReference);
  chip.Reset();
  EXPECT_EQ(chip.Path(), RunPath::kReference);
  EXPECT_EQ(chip.WriteSpacingSamples(), 3u);
  EXPECT_EQ(opl::Ym3812().Path(), RunPath::kFast);
}

}  // namespace
