/*
 * Turns a walked song into samples in two stages. PlanRender fixes the fade tick, the last sample
 * and the kind of ending; SongRenderer then runs a machine and a replay of its own up to that
 * sample. RenderSong drives the renderer block by block until the plan or the consumer ends it.
 * Ticks become sample positions through pc::TimerTickSample in both stages, so the fade starts
 * exactly where the plan counted it.
 */
#include "render/song_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "pc/machine.h"
#include "replayer/replay_state.h"
#include "replayer/replayer.h"

namespace render {

// Multiplying before dividing leaves a single rounding down, and the clamp in SecondsToSamples
// keeps the product within 64 bits. A cap of 0 seconds gives 2 ticks.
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
  // At least 1, as the count below divides by it.
  const uint64_t repeat = std::max<uint64_t>(walk.RepeatTicks(), 1);
  // The loop point already ends pass one, so only loops - 1 repeats are added: a loop point at
  // tick 1000 first seen at 200, with 3 loops, ends at 1000 + 2 * 800 = 2600.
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

// Short renders shrink both parts: with endSample 1000 the fade is 500 samples and the quiet 250,
// so at sample 625, with 375 remaining, x is 0.5 and the gain 0.5.
double CutFadeGain(uint64_t sample, uint64_t endSample) {
  const uint64_t fade = std::min(kCutFadeSamples, endSample / 2);
  const uint64_t quiet = std::min(kCutQuietSamples, fade / 2);
  if (sample >= endSample) return 0;
  const uint64_t remaining = endSample - sample;
  if (remaining > fade) return 1;
  if (remaining <= quiet) return 0;
  // Here quiet < remaining <= fade, so the divisor is never zero and x lies above 0 and up to 1.
  const double x = static_cast<double>(remaining - quiet) / static_cast<double>(fade - quiet);
  const double s = std::sin(x * std::numbers::pi / 2);
  return s * s;
}

SongRenderer::SongRenderer(const replayer::SongImage& image, const RenderPlan& plan)
    : plan_(plan),
      machine_(std::make_unique<pc::Machine>()),
      replay_(std::make_unique<replayer::Replayer>(*machine_)),
      faded_(plan.fadeTick == 0) {
  // The start's writes go in before sample 0 (the machine makes them the chip's start-up
  // writes); the first tick's go in at sample 0.
  replay_->Start(&image, 0, 0);
}

// Stops the replay while its machine still exists; replay_ is declared after machine_, so it is
// also destroyed first.
SongRenderer::~SongRenderer() {
  replay_->Stop();
}

uint64_t SongRenderer::Position() const {
  return machine_->Now();
}

size_t SongRenderer::Render(int16_t* out, size_t count) {
  size_t made = 0;
  while (made < count && machine_->Now() < plan_.endSample) {
    // Until the fade has begun, a block stops at its sample, so the position meets fadeAt exactly
    // and FadeOut comes before that sample is run.
    uint64_t limit = plan_.endSample;
    if (!faded_) {
      const uint64_t fadeAt = pc::TimerTickSample(plan_.fadeTick);
      if (machine_->Now() == fadeAt) {
        replay_->FadeOut();
        faded_ = true;
      } else {
        limit = std::min(limit, fadeAt);
      }
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - machine_->Now(), count - made));
    if (n == 0) continue;
    const uint64_t first = machine_->Now();
    int16_t* block = out + made;
    machine_->RunSamples(block, n);
    // Skips blocks that lie wholly before the cut's fade. Written as a sum because endSample -
    // kCutFadeSamples would wrap for a render under five seconds.
    if (plan_.ending == RenderEnding::kCap && first + n + kCutFadeSamples > plan_.endSample) {
      for (size_t i = 0; i < n; ++i) {
        block[i] =
            static_cast<int16_t>(std::lround(block[i] * CutFadeGain(first + i, plan_.endSample)));
      }
    }
    made += n;
  }
  return made;
}

bool RenderSong(const replayer::SongImage& image, const RenderPlan& plan,
                const SampleConsumer& consume) {
  SongRenderer renderer(image, plan);
  std::vector<int16_t> block(4096);
  for (;;) {
    const size_t n = renderer.Render(block.data(), block.size());
    if (n == 0) return true;
    if (!consume(block.data(), n)) return false;
  }
}

}  // namespace render
