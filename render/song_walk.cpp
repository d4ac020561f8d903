#include "render/song_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "pc/machine.h"
#include "replayer/replayer.h"

namespace render {

SongWalk WalkSong(const replayer::SongImage& image, uint64_t maxTicks) {
  // No chip: the replay's register writes go nowhere and the samples are silence, so the walk
  // costs little more than the ticks themselves.
  pc::MachineConfig config;
  config.oplPort = std::nullopt;
  pc::Machine machine(config);
  replayer::Replayer replay(machine);

  SongWalk walk;
  std::unordered_map<uint32_t, uint64_t> seen;  // state -> tick of its first row start
  replay.SetRowObserver([&](uint8_t orderPos, uint8_t row, uint8_t speed) {
    if (walk.loopPoint) return;
    const RowStart start{machine.TimerTicks(), orderPos, row, speed};
    const uint32_t key =
        static_cast<uint32_t>(orderPos) << 16 | static_cast<uint32_t>(row) << 8 | speed;
    auto [it, added] = seen.try_emplace(key, start.tick);
    if (!added) {
      walk.loopPoint = start;
      walk.loopFirstTick = it->second;
      return;
    }
    walk.rows.push_back(start);
  });
  replay.Start(&image, 0, 0);

  while (!walk.loopPoint && machine.TimerTicks() < maxTicks) {
    // Up to and including the next tick, so the check above sees every row start.
    const uint64_t end = pc::TimerTickSample(machine.TimerTicks() + 1) + 1;
    machine.SkipSamples(end - machine.Now());
  }
  replay.Stop();
  replay.SetRowObserver(nullptr);
  return walk;
}

uint64_t SecondsToSamples(double seconds) {
  return static_cast<uint64_t>(
      std::llround(std::clamp(seconds, 0.0, kMaxRenderSeconds) * pc::kSampleRateHz));
}

double SamplesToSeconds(uint64_t samples) {
  return static_cast<double>(samples) / pc::kSampleRateHz;
}

}  // namespace render
