#pragma once
// A fresh machine with a replayer unit, a loaded built song and tick-by-tick stepping.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "replayer/replayer.h"
#include "replayer/replayer_unit.h"
#include "tests/common/song_builder.h"

namespace replayer::test {

using qt_test::InstrumentBytes;
using qt_test::ProcessTempFolder;
using qt_test::SongBuilder;

struct ReplayRig {
  explicit ReplayRig(const pc::MachineConfig& config = {}) : machine(config), unit(machine) {
    unit.InitReplayerUnit();
    machine.Opl().SetWriteObserver([this](uint8_t, uint8_t) { ++writes; });
  }
  ~ReplayRig() { machine.Opl().SetWriteObserver(nullptr); }

  void Load(const SongBuilder& song) {
    static int serial = 0;
    ASSERT_TRUE(unit.LoadSong(song.WriteFile("rig_song_" + std::to_string(serial++) + ".hsc")));
  }
  // Runs virtual time through the next n timer ticks (and no further tick).
  void RunTicks(uint64_t n) {
    const uint64_t end = pc::TimerTickSample(machine.TimerTicks() + n) + 1;
    std::array<int16_t, 4096> samples{};
    while (machine.Now() < end) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(end - machine.Now(), samples.size()));
      machine.RunSamples(samples.data(), chunk);
    }
  }
  ReplayStatus Poll() {
    unit.PollStatus();
    return unit.Status();
  }
  Replayer& services() { return unit.Services(); }

  pc::Machine machine;
  ReplayerUnit unit;
  int writes = 0;
};

// The 40 status bytes as one array, for whole-snapshot comparisons.
inline std::array<uint8_t, 40> Bytes(const ReplayStatus& status) {
  std::array<uint8_t, 40> bytes{};
  std::memcpy(bytes.data(), &status, bytes.size());
  return bytes;
}

}  // namespace replayer::test
