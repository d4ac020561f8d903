#include "host/audio/ratio_follower.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// A fill this far from the target (about 20 ms of native samples) leans the ratio by the whole
// bound at once.
constexpr double kFullLeanSamples = 1000;
// The integral reaches the proportional part's size in this time; with the smoothing below the
// follower settles within a few seconds without overshooting the ring's margins.
constexpr double kIntegralSeconds = 2.0;
constexpr double kSmoothingSeconds = 0.5;
}  // namespace

double RatioFollower::Update(double fill, double seconds) {
  if (!seen_) {
    target_ = smoothed_ = fill;
    seen_ = true;
  } else {
    smoothed_ += (1 - std::exp(-seconds / kSmoothingSeconds)) * (fill - smoothed_);
  }
  const double lean = (smoothed_ - target_) / kFullLeanSamples * kMaxCorrection;
  // Held within the bound, so that a device beyond it does not wind the integral up.
  integral_ =
      std::clamp(integral_ + lean * seconds / kIntegralSeconds, -kMaxCorrection, kMaxCorrection);
  return std::clamp(lean + integral_, -kMaxCorrection, kMaxCorrection);
}

}  // namespace host
