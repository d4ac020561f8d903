#include "render/song_render.h"

#include <algorithm>
#include <vector>

#include "pc/machine.h"
#include "replayer/replay_state.h"
#include "replayer/replayer.h"

namespace render {

uint64_t WalkTicksFor(double maxSeconds) {
  // Every tick that starts before the cap, and one more.
  return SecondsToSamples(maxSeconds) * pc::kPitInputHz /
             (pc::kPitCountsPerInterrupt * pc::kSampleRateHz) +
         2;
}

RenderPlan PlanRender(const SongWalk& walk, const RenderSettings& settings) {
  RenderPlan plan;
  const uint64_t cap = SecondsToSamples(settings.maxSeconds);
  if (!walk.Loops()) {
    plan.endSample = cap;
    return plan;
  }
  const uint64_t loops = std::max<uint32_t>(settings.loops, 1);
  // Passes beyond the cap are not played, so the count saturates there (no overflow).
  const uint64_t capTick = WalkTicksFor(settings.maxSeconds);
  const uint64_t repeat = std::max<uint64_t>(walk.RepeatTicks(), 1);
  const uint64_t passesEnd =
      walk.loopPoint->tick + (loops - 1 > capTick / repeat ? capTick : (loops - 1) * repeat);
  if (settings.fade) {
    plan.fadeTick = passesEnd;
    // The fade takes one step a tick from the fade tick on, and is silent after the last.
    plan.endSample = pc::TimerTickSample(passesEnd + replayer::kFadeSilent);
    plan.ending = RenderEnding::kFade;
  } else {
    plan.endSample = pc::TimerTickSample(passesEnd);
    plan.ending = RenderEnding::kLoopPoint;
  }
  if (plan.endSample > cap) {
    plan.endSample = cap;
    plan.ending = RenderEnding::kCap;
  }
  return plan;
}

const char* EndingText(RenderEnding ending) {
  switch (ending) {
    case RenderEnding::kFade:
      return "ended with the fade after the last pass";
    case RenderEnding::kLoopPoint:
      return "ended at the loop point";
    case RenderEnding::kCap:
      break;
  }
  return "ended at the length limit";
}

bool RenderSong(const replayer::SongImage& image, const RenderPlan& plan,
                const SampleConsumer& consume) {
  pc::Machine machine;
  replayer::Replayer replay(machine);
  // The start's writes go in before sample 0 (the machine makes them the chip's start-up
  // writes); the first tick's go in at sample 0.
  replay.Start(&image, 0, 0);
  std::vector<int16_t> block(4096);
  bool faded = plan.fadeTick == 0;
  bool going = true;
  while (going && machine.Now() < plan.endSample) {
    uint64_t limit = plan.endSample;
    if (!faded) {
      const uint64_t fadeAt = pc::TimerTickSample(plan.fadeTick);
      if (machine.Now() == fadeAt) {
        replay.FadeOut();
        faded = true;
      } else {
        limit = std::min(limit, fadeAt);
      }
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - machine.Now(), block.size()));
    if (n == 0) continue;
    machine.RunSamples(block.data(), n);
    going = consume(block.data(), n);
  }
  replay.Stop();
  return going;
}

}  // namespace render
