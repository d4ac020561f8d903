// Register logs: text lines "<tick> <RR> <VV>" (decimal tick, hex register and value), and the
// schedule that plays them into a chip at the PC timer's 18.2 Hz tick rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opl/ym3812.h"

namespace opl {

// The PC's timer chip runs at 1,193,182 Hz; a tick is 65,536 of its counts.
inline constexpr uint64_t kPitClockHz = 1193182;
inline constexpr uint64_t kPitCountsPerTick = 65536;
// Ticks above this would overflow the 64-bit sample arithmetic (it is about 3.7 years).
inline constexpr uint32_t kMaxLogTick = (1u << 31) - 1;

struct LogWrite {
  uint32_t tick;
  uint8_t reg;
  uint8_t value;
  bool operator==(const LogWrite&) const = default;
};

struct RegisterLog {
  std::vector<LogWrite> writes;  // in file order
  bool ok = true;
  size_t error_line = 0;  // 1-based, when !ok
  std::string error;      // what is wrong with that line
  uint32_t LastTick() const;
};

// Blank lines, and lines starting with '#', "stop" or "status", carry no write and are skipped.
RegisterLog ParseRegisterLog(std::string_view text);

// Samples in N ticks: floor(N * 65536 * 49716 / 1193182).
constexpr uint64_t SamplesForTicks(uint64_t ticks) {
  return ticks * kPitCountsPerTick * kNativeRateHz / kPitClockHz;
}
// The native sample at which the writes of tick k >= 1 are issued: floor((k - 1) * 65536 *
// 49716 / 1193182). Tick 0's writes are the chip's start-up preamble.
constexpr uint64_t TickStartSample(uint64_t tick) {
  return tick == 0 ? 0 : SamplesForTicks(tick - 1);
}

// Plays a log into a fresh chip on that schedule and returns SamplesForTicks(ticks) samples.
// Writes go out tick by tick, those of one tick in the order listed.
std::vector<int16_t> RenderRegisterLog(std::vector<LogWrite> writes, uint32_t ticks,
                                       unsigned write_spacing_samples = 2,
                                       RunPath path = RunPath::kFast);

}  // namespace opl
