#pragma once
// A song that ends by itself, for a list played without a hand on the keyboard: after a number
// of passes and the song's own fade, or at a length cap. Without a planner songs loop until a
// key, as always.
//
// Threads: the replayer's tick callback (tick context, machine lock held) counts the song's
// ticks and starts the fade; the main thread asks Due() between two display frames. They
// share only the two atomics below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "pc/machine.h"
#include "render/render.h"
#include "replayer/replayer_unit.h"

namespace app {

struct SongEnding {
  uint64_t fadeTick = 0;   // the fade starts just before this tick of the song; 0 = no fade
  uint64_t endSample = 0;  // native samples from the song's first tick to its end
};

// Plans the end of a loaded song.
using SongEndingPlanner = std::function<SongEnding(const replayer::SongImage&)>;

// Each song ends where a render with these settings ends it: after the passes and the fade
// (or at the loop point without the fade), or at the length cap. Without passes given, as many
// as fit under the cap.
SongEndingPlanner RenderLikeEndings(render::RenderSettings settings, bool passesGiven);

class SongEndingClock {
 public:
  SongEndingClock(pc::Machine& machine, replayer::ReplayerUnit& replayer);
  ~SongEndingClock();
  SongEndingClock(const SongEndingClock&) = delete;
  SongEndingClock& operator=(const SongEndingClock&) = delete;

  // An empty planner (the default) keeps every song playing until a key.
  void SetPlanner(SongEndingPlanner planner) { planner_ = std::move(planner); }
  // Just after StartSong: plans the loaded song and counts its ticks from the next one.
  void Arm();
  // When the song is stopped: nothing is counted until the next Arm.
  void Disarm();
  // True once the armed song has reached its planned end.
  bool Due() const;

 private:
  void OnTick();

  pc::Machine& machine_;
  replayer::ReplayerUnit& replayer_;
  SongEndingPlanner planner_;
  SongEnding ending_;
  bool armed_ = false;
  std::atomic<uint64_t> songTicks_{0};
  std::atomic<uint64_t> firstTickSample_{0};
};

}  // namespace app
