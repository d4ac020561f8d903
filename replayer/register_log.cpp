/*
 * Logs a replay as text by observing the chip's writes while the machine runs on virtual time. The
 * observer formats each write as it happens; the main loop advances one timer tick at a time and
 * adds any status lines between ticks.
 */
#include "replayer/register_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "replayer/replayer.h"

namespace replayer {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& line, uint8_t byte) {
  line += kHexDigits[byte >> 4];
  line += kHexDigits[byte & 0x0F];
}

std::string StatusLine(uint64_t tick, const ReplayStatus& status) {
  std::array<uint8_t, sizeof(ReplayStatus)> bytes{};
  // The struct is 40 single bytes without padding, giving 80 hex digits in member order.
  std::memcpy(bytes.data(), &status, bytes.size());
  std::string line = "status " + std::to_string(tick) + " ";
  for (uint8_t b : bytes) AppendHex(line, b);
  line += '\n';
  return line;
}

// Runs the machine until its tick-th timer tick has run (and no further tick).
void RunThroughTick(pc::Machine& machine, uint64_t tick) {
  std::array<int16_t, 4096> samples{};
  const uint64_t end = pc::TimerTickSample(tick) + 1;
  while (machine.Now() < end) {
    // With 5,000 samples left this runs 4,096, then 904, so no sample beyond end is requested.
    size_t n = static_cast<size_t>(std::min<uint64_t>(end - machine.Now(), samples.size()));
    machine.RunSamples(samples.data(), n);
  }
}

}  // namespace

void WriteRegisterLog(pc::Machine& machine, ReplayerUnit& unit, const RegisterLogOptions& options,
                      std::ostream& out) {
  bool stopping = false;
  machine.Opl().SetWriteObserver([&](uint8_t reg, uint8_t value) {
    std::string line = stopping ? std::string("stop") : std::to_string(machine.TimerTicks());
    line += ' ';
    AppendHex(line, reg);
    line += ' ';
    AppendHex(line, value);
    line += '\n';
    out << line;
  });
  unit.StartSong();
  // A failed write ends the log early: the caller reports it, and nothing more would land.
  for (uint32_t k = 1; k <= options.ticks && out; ++k) {
    // Ticks count from 1, so a fadeAtTick of 0 has no effect.
    if (options.fadeAtTick && *options.fadeAtTick == k) unit.Services().FadeOut();
    RunThroughTick(machine, k);
    if (options.status) {
      ReplayStatus status;
      unit.Services().CopyStatus(status);
      out << StatusLine(k, status);
    }
  }
  // Set before StopSong, whose reset writes would otherwise carry the last tick's number.
  stopping = true;
  unit.StopSong();
  // The observer refers to this function's locals, so it must go before they do.
  machine.Opl().SetWriteObserver(nullptr);
}

}  // namespace replayer
