#pragma once
// The lean of the resampler's ratio that keeps a sound device fed when its clock differs a
// little from the wall clock: the machine renders at the wall clock's pace, the device takes at
// its own, and the difference shows as a ring that slowly fills or drains. After each device
// buffer the follower sees the ring's fill and leans the ratio (native samples taken per device
// frame) by a small amount, never more than kMaxCorrection either way, so that the fill comes
// back to its target: a proportional-integral follower of the fill, smoothed over about half a
// second against the unevenness of the resampler's pulls. The lean is a change of pitch and
// speed too small to hear; a device that differs by more than the bound runs the ring dry or
// full (counted where that happens) instead of changing the song's tempo.
//
// Plain arithmetic, no allocation: it runs on the device's callback.
namespace host {

class RatioFollower {
 public:
  static constexpr double kMaxCorrection = 0.005;  // 0.5 %

  // After each device buffer: the fill seen (native samples) and the buffer's length in
  // seconds. The fill seen after the first buffer is the one to keep: it holds what the device
  // needs ahead of it, and the wait for the device to start. Returns the correction c: the
  // device is to take (1 + c) times the nominal ratio's samples per frame.
  double Update(double fill, double seconds);

 private:
  double target_ = 0;
  double smoothed_ = 0;
  bool seen_ = false;
  double integral_ = 0;
};

}  // namespace host
