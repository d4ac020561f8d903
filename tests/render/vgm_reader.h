#pragma once
// The VGM tests' own reading of a file and of the register log it is checked against: a small
// VGM reader, the log of --opl-log, the chip's timing of the writes, playback on our chip, and
// a fixture that exports songs into a folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/opl_log.h"
#include "host/render/sound_file.h"
#include "opl/ym3812.h"
#include "pc/machine.h"
#include "render/render.h"
#include "tests/common/read_file.h"
#include "tests/common/test_folder.h"

namespace vgm_test {

inline constexpr double kVgmHz = 44100;
inline constexpr double kNativeHz = pc::kSampleRateHz;

inline double Real(uint64_t n) {
  return static_cast<double>(n);
}

// The VGM time of a native sample, rounded to the nearest.
inline uint64_t VgmTime(uint64_t nativeSample) {
  return static_cast<uint64_t>(std::llround(Real(nativeSample) * kVgmHz / kNativeHz));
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
  bool Loops() const { return U32(0x1C) != 0; }
  // The index of the loop's first write (writes.size(): none after the loop starts).
  size_t LoopWrite() const {
    const size_t at = Target(0x1C);
    return static_cast<size_t>(
        std::find_if(writes.begin(), writes.end(),
                     [&](const VgmWriteCommand& w) { return w.offset >= at; }) -
        writes.begin());
  }
  // The chip's registers after the first `count` writes.
  std::array<uint8_t, 256> RegistersAfter(size_t count) const {
    std::array<uint8_t, 256> regs{};
    for (size_t i = 0; i < count && i < writes.size(); ++i) regs[writes[i].reg] = writes[i].value;
    return regs;
  }
};

inline VgmRead ReadVgm(const std::vector<uint8_t>& bytes) {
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

// The file's writes played on our chip at their 44.1 kHz times mapped to native samples (the
// writes at time 0 as the chip's start-up writes): `length` native samples.
inline std::vector<int16_t> PlayOnOurChip(const VgmRead& vgm, uint64_t length) {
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
  return played;
}

// ---- What the register log and the chip say -------------------------------------------------

struct LogWrite {
  uint64_t tick;
  uint8_t reg, value;
};

struct RegisterLog {
  std::vector<LogWrite> writes;  // without the stop's
};

inline RegisterLog ReadRegisterLog(const std::string& song, uint64_t ticks,
                                   const std::string& path) {
  app::OplLogRequest request;
  request.songPath = song;
  request.outPath = path;
  request.ticks = static_cast<uint32_t>(ticks);
  std::ostringstream err;
  RegisterLog log;
  if (app::RunOplLog(request, err) != 0) return log;
  std::ifstream in(path);
  for (std::string word, reg, value; in >> word >> reg >> value;) {
    if (word == "stop") continue;
    log.writes.push_back({std::stoull(word), static_cast<uint8_t>(std::stoi(reg, nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(value, nullptr, 16))});
  }
  return log;
}

// The native sample before which each write goes in: StartSong's (tick 0) before sample 0, a
// tick's first at the tick's sample, each next one two samples (the card's bus time) after the
// write before it, later when the bus is still busy.
inline std::vector<uint64_t> ChipTimes(const std::vector<LogWrite>& writes) {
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

// Ticks k = 1, 2, ... that run before the given native sample.
inline uint64_t TicksBefore(uint64_t sample) {
  uint64_t k = 0;
  while (pc::TimerTickSample(k + 1) < sample) ++k;
  return k;
}

// The first `count` writes of the file are the log's first, in order, each at its chip time:
// within 1 ms, and within half a VGM sample of the exact time (so the rounding never drifts).
inline void ExpectWritesAsTheChipTakesThem(const VgmRead& vgm, const RegisterLog& log, size_t count,
                                           const std::string& what) {
  ASSERT_GE(vgm.writes.size(), count) << what;
  ASSERT_GE(log.writes.size(), count) << what;
  const std::vector<uint64_t> chip = ChipTimes(log.writes);
  double worst = 0;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(vgm.writes[i].reg, log.writes[i].reg) << what << " write " << i;
    ASSERT_EQ(vgm.writes[i].value, log.writes[i].value) << what << " write " << i;
    const double exact = static_cast<double>(chip[i]) * kVgmHz / kNativeHz;
    const double off = std::abs(static_cast<double>(vgm.writes[i].time) - exact);
    worst = std::max(worst, off);
    ASSERT_LE(off / kVgmHz, 0.001) << what << " write " << i;
  }
  EXPECT_LE(worst, 0.5 + 1e-9) << what << ": the worst write is " << worst << " samples off";
}

// The header fields that every file has, whatever the song.
inline void ExpectPlainHeader(const VgmRead& vgm) {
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

class VgmFiles : public qt_test::TestFolder {
 protected:
  VgmFiles() : TestFolder("qt_vgm") {}
  // The song rendered to NAME.vgm and read back; what the render said goes to said.
  VgmRead Export(const std::string& song, const std::string& name,
                 const render::RenderSettings& settings = {}, std::string* said = nullptr) {
    std::ostringstream err;
    EXPECT_EQ(render::RunRender({song, Path(name), settings, ""}, host::OpenSoundFile, err), 0)
        << err.str();
    if (said) *said = err.str();
    return ReadVgm(qt_test::ReadBytes(Path(name)));
  }
};

}  // namespace vgm_test
