#include "render/song_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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
    case RenderEnding::kNoRepeat:
      return "ended after one pass, without a loop";
    case RenderEnding::kCap:
      break;
  }
  return "ended at the length limit";
}

double CutFadeGain(uint64_t sample, uint64_t endSample) {
  const uint64_t fade = std::min(kCutFadeSamples, endSample / 2);
  const uint64_t quiet = std::min(kCutQuietSamples, fade / 2);
  if (sample >= endSample) return 0;
  const uint64_t remaining = endSample - sample;
  if (remaining > fade) return 1;
  if (remaining <= quiet) return 0;
  const double x = static_cast<double>(remaining - quiet) / static_cast<double>(fade - quiet);
  const double s = std::sin(x * std::numbers::pi / 2);
  return s * s;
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
    const uint64_t first = machine.Now();
    machine.RunSamples(block.data(), n);
    if (plan.ending == RenderEnding::kCap && first + n + kCutFadeSamples > plan.endSample) {
      for (size_t i = 0; i < n; ++i) {
        block[i] =
            static_cast<int16_t>(std::lround(block[i] * CutFadeGain(first + i, plan.endSample)));
      }
    }
    going = consume(block.data(), n);
  }
  replay.Stop();
  return going;
}

}  // namespace render
