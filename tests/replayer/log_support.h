/*
 * RegisterLogOf plays a SongBuilder song on a fresh machine and returns the log as lines, with
 * LogOptions supplying the tick count, status flag and fade tick. WritesOf then filters those
 * lines by their leading tag and, through WritesChannel, by channel. The result is one string that
 * a test can compare whole.
 */
#pragma once
// Runs a built song through the register log and picks out the writes of one tick.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "replayer/register_log.h"
#include "replayer/replayer_unit.h"
#include "tests/common/song_builder.h"

namespace replayer::test {

using qt_test::InstrumentBytes;
using qt_test::ProcessTempFolder;
using qt_test::SongBuilder;

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline RegisterLogOptions LogOptions(uint32_t ticks, bool status = false,
                                     std::optional<uint32_t> fadeAtTick = std::nullopt) {
  RegisterLogOptions options;
  options.ticks = ticks;
  options.status = status;
  options.fadeAtTick = fadeAtTick;
  return options;
}

inline std::vector<std::string> RegisterLogOf(const SongBuilder& song,
                                              const RegisterLogOptions& options) {
  // The counter gives each song its own file name, as all songs of a process share one temporary
  // folder.
  static int serial = 0;
  pc::Machine machine;
  ReplayerUnit unit(machine);
  unit.InitReplayerUnit();
  std::string path = song.WriteFile("log_song_" + std::to_string(serial++) + ".hsc");
  EXPECT_TRUE(unit.LoadSong(path));
  std::ostringstream out;
  WriteRegisterLog(machine, unit, options, out);
  return SplitLines(out.str());
}

// The channel must be 0 to 8, since it indexes both tables. A0h-C8h carry the channel in the low
// nibble, so BDh gives 13 and matches none. Operator registers repeat every 20h: 43h masks to slot
// 03h, channel 0's carrier.
inline bool WritesChannel(uint8_t reg, int channel) {
  static constexpr uint8_t kCarrier[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};
  static constexpr uint8_t kModulator[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  if (reg >= 0xA0 && reg <= 0xC8) return (reg & 0x0F) == channel;
  const uint8_t slot = reg & 0x1F;
  const bool operatorRegister = (reg >= 0x20 && reg < 0xA0) || reg >= 0xE0;
  return operatorRegister && (slot == kCarrier[channel] || slot == kModulator[channel]);
}

// "RR VV RR VV ..." of the writes tagged `tag`, all of them or those of one channel.
inline std::string WritesOf(const std::vector<std::string>& lines, const std::string& tag,
                            int channel = -1) {
  // The trailing space keeps tag "1" from also matching a line of tick "12".
  std::string joined;
  const std::string prefix = tag + " ";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) != 0 || line.rfind("status", 0) == 0) continue;
    std::string pair = line.substr(prefix.size());
    uint8_t reg = static_cast<uint8_t>(std::stoul(pair.substr(0, 2), nullptr, 16));
    if (channel >= 0 && !WritesChannel(reg, channel)) continue;
    if (!joined.empty()) joined += ' ';
    joined += pair;
  }
  return joined;
}

}  // namespace replayer::test
