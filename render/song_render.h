#pragma once
// A song played on a fresh virtual PC without a host, as fast as it goes: the plan of how long
// (passes, fade, cap) and the native samples it makes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pc/machine.h"
#include "render/render.h"
#include "render/song_walk.h"
#include "replayer/replayer_unit.h"

namespace replayer {
class Replayer;
}

namespace render {

enum class RenderEnding {
  kFade,       // the passes, then the fade
  kLoopPoint,  // the passes, no fade
  kCap,        // the length limit came first (or the song never loops)
  kNoRepeat,   // one pass without a loop: the replay never came round to the same state
};

struct RenderPlan {
  uint64_t fadeTick = 0;   // the fade service runs just before this tick; 0 = no fade
  uint64_t endSample = 0;  // native samples to render
  RenderEnding ending = RenderEnding::kCap;
};

// Ticks a walk needs to look at for a render capped at maxSeconds.
uint64_t WalkTicksFor(double maxSeconds);
RenderPlan PlanRender(const SongWalk& walk, const RenderSettings& settings);
// One line for stderr: how the render ended.
const char* EndingText(RenderEnding ending);

// A render cut by the length limit fades to silence over its last seconds, and its last tenth
// of a second is silent, so the cut never clicks.
inline constexpr uint64_t kCutFadeSamples = 5 * pc::kSampleRateHz;
inline constexpr uint64_t kCutQuietSamples = pc::kSampleRateHz / 10;
// The gain of native sample `sample` of a cut render that ends at endSample.
double CutFadeGain(uint64_t sample, uint64_t endSample);

// The native samples of a plan, made as they are asked for: the song started on a fresh
// machine, the fade at its tick, the cut's fade at the end. The image must outlive it.
class SongRenderer {
 public:
  SongRenderer(const replayer::SongImage& image, const RenderPlan& plan);
  ~SongRenderer();
  SongRenderer(const SongRenderer&) = delete;
  SongRenderer& operator=(const SongRenderer&) = delete;

  // Up to count samples into out; fewer only at plan.endSample (0 after it).
  size_t Render(int16_t* out, size_t count);
  uint64_t Position() const;  // samples made so far

 private:
  const RenderPlan plan_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<replayer::Replayer> replay_;
  bool faded_;
};

// Native samples (49,716 a second, the chip's output unchanged) in blocks, up to
// plan.endSample. Stops early, returning false, when consume returns false.
using SampleConsumer = std::function<bool(const int16_t* samples, size_t count)>;
bool RenderSong(const replayer::SongImage& image, const RenderPlan& plan,
                const SampleConsumer& consume);

}  // namespace render
