#include "app/song_ending.h"

#include <limits>

#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/replayer.h"

namespace app {

SongEndingPlanner RenderLikeEndings(render::RenderSettings settings, bool passesGiven) {
  if (!passesGiven) settings.loops = std::numeric_limits<uint32_t>::max();
  return [settings](const replayer::SongImage& image) {
    const render::SongWalk walk =
        render::WalkSong(image, render::WalkTicksFor(settings.maxSeconds));
    const render::RenderPlan plan = render::PlanRender(walk, settings);
    return SongEnding{plan.fadeTick, plan.endSample};
  };
}

SongEndingClock::SongEndingClock(pc::Machine& machine, replayer::ReplayerUnit& replayer)
    : machine_(machine), replayer_(replayer) {}

SongEndingClock::~SongEndingClock() {
  Disarm();
}

void SongEndingClock::Arm() {
  Disarm();
  if (!planner_ || !replayer_.SongStarted()) return;
  ending_ = planner_(replayer_.Image());
  songTicks_.store(0, std::memory_order_release);
  armed_ = true;
  // A fade planned before the first tick starts with the song.
  if (ending_.fadeTick == 1) replayer_.Services().FadeOut();
  replayer_.Services().SetTickCallback(1, [this] { OnTick(); });
}

void SongEndingClock::Disarm() {
  if (!armed_) return;
  armed_ = false;
  replayer_.Services().SetTickCallback(0, {});
}

void SongEndingClock::OnTick() {
  const uint64_t tick = songTicks_.load(std::memory_order_relaxed) + 1;
  // The first tick of the song is its sample 0, as in a render.
  if (tick == 1) {
    firstTickSample_.store(pc::TimerTickSample(machine_.TimerTicks()), std::memory_order_relaxed);
  }
  // The fade service runs just before the planned tick, so after the one before it.
  if (ending_.fadeTick != 0 && tick + 1 == ending_.fadeTick) replayer_.Services().FadeOut();
  songTicks_.store(tick, std::memory_order_release);
}

bool SongEndingClock::Due() const {
  if (!armed_ || songTicks_.load(std::memory_order_acquire) == 0) return false;
  return machine_.Now() >= firstTickSample_.load(std::memory_order_relaxed) + ending_.endSample;
}

}  // namespace app
