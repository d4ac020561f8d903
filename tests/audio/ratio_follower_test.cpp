// The resampler's lean against devices whose clocks differ from the wall clock, on a simulated
// ring: the machine renders 49,716 samples a second of wall-clock time, the device takes its
// buffers at its own pace, each at the ratio that the follower leans.
#include "host/audio/ratio_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kNative = 49716, kDeviceRate = 48000;

struct Ring {
  double fill = 3228;  // a tick and a margin, as live play starts
  double lowest = fill, highest = fill;
  double dry = 0;  // samples the device found missing
};

// Runs the device for the given seconds of its own time: fast = +0.01 for a clock 1 % fast.
// The fill the follower sees is off by up to half a resampler pull, as in the callback.
// Returns the mean lean over the last ten seconds.
double Play(host::RatioFollower& follower, Ring& ring, double frames, double fast, double seconds,
            double& correction) {
  const double bufferSeconds = frames / kDeviceRate;
  const int buffers = static_cast<int>(seconds / bufferSeconds);
  const int lastTen = static_cast<int>(10 / bufferSeconds);
  double sum = 0;
  for (int i = 0; i < buffers; ++i) {
    const double rendered = kNative * bufferSeconds / (1 + fast);
    const double taken = frames * kNative / kDeviceRate * (1 + correction);
    ring.fill += rendered - taken;
    if (ring.fill < 0) {
      ring.dry -= ring.fill;
      ring.fill = 0;
    }
    ring.lowest = std::min(ring.lowest, ring.fill);
    ring.highest = std::max(ring.highest, ring.fill);
    const double pull = static_cast<double>((i * 37 + 128) % 256) - 128;
    correction = follower.Update(ring.fill + pull, bufferSeconds);
    EXPECT_LE(std::abs(correction), host::RatioFollower::kMaxCorrection);
    if (i >= buffers - lastTen) sum += correction;
  }
  return sum / lastTen;
}

// Within the bound the lean settles on the device's difference and the fill stays within
// 15 ms (745 samples) of where it started, short buffers and long ones alike: the ring's
// margin of 10 ms and its tick keep the device fed.
TEST(RatioFollower, FollowsADeviceWithinTheBoundAndKeepsTheFill) {
  for (double frames : {256.0, 1024.0, 4096.0, 16384.0}) {
    for (double fast : {-0.0045, -0.001, 0.0, 0.0026, 0.0045}) {
      SCOPED_TRACE(std::to_string(frames) + " frames, device off by " + std::to_string(fast * 100) +
                   " %");
      host::RatioFollower follower;
      Ring ring;
      double correction = 0;
      EXPECT_NEAR(Play(follower, ring, frames, fast, 60, correction), 1 / (1 + fast) - 1, 0.0001);
      EXPECT_GT(ring.lowest, 3228 - 745);
      EXPECT_LT(ring.highest, 3228 + 745);
      EXPECT_EQ(ring.dry, 0);
    }
  }
}

// A device 6 % fast is more than the lean may follow: the ring runs dry (the device's underruns)
// while the lean stays at its bound, and the tempo is left alone. Back within the bound, the
// follower takes the fill back to where it was, with no wound-up lean to undo.
TEST(RatioFollower, ADeviceBeyondTheBoundRunsDryAndTheFollowerRecovers) {
  host::RatioFollower follower;
  Ring ring;
  double correction = 0;
  Play(follower, ring, 512, 0.06, 20, correction);
  EXPECT_DOUBLE_EQ(correction, -host::RatioFollower::kMaxCorrection);
  EXPECT_GT(ring.dry, 0.05 * kNative * 10) << "most of the difference is silence";
  EXPECT_NEAR(Play(follower, ring, 512, 0.0, 60, correction), 0, 0.0001);
  EXPECT_NEAR(ring.fill, 3228, 150);

  // And a device 3 % slow leans the other way, as far as the bound.
  host::RatioFollower slow;
  Ring full;
  correction = 0;
  Play(slow, full, 512, -0.03, 20, correction);
  EXPECT_DOUBLE_EQ(correction, host::RatioFollower::kMaxCorrection);
}

}  // namespace
