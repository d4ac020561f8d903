// Phases: the increment with vibrato, resting operators brought up to date, and the noise.
#include "opl/chip.h"

namespace opl::detail {

namespace {

constexpr uint32_t kPhaseMask = (1u << 19) - 1;  // 19-bit phase accumulator
// Twice the frequency multiplier, by MULT (hardware table).
constexpr std::array<uint32_t, 16> kMultiplierTimes2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                        16, 18, 20, 20, 24, 24, 30, 30};

}  // namespace

void Chip::PrepareIncrement(Operator& op) {
  uint32_t f = op.fnumber;
  if (op.control.Vibrato()) {
    // Offsets 0, n/2, n, n/2, 0, -n/2, -n, -n/2 with n = F-number bits 9-7, halved again at the
    // shallow depth. Quirk: the sum may exceed 1023 and is kept as it is.
    const uint32_t n = op.fnumber >> 7;
    const uint32_t shallow = rhythm_.DeepVibrato() ? 0 : 1;
    const uint32_t p = vibrato_position_;
    const uint32_t magnitude = (p & 3) == 0 ? 0 : (p & 1) ? n >> (1 + shallow) : n >> shallow;
    f = p < 4 ? f + magnitude : f - magnitude;
  }
  op.increment = (((f << op.block) >> 1) * kMultiplierTimes2[op.control.Multiplier()]) >> 1;
}

// A resting operator's phase steps by a fixed increment. A resting modulator's magnitude is 0
// (level 511), so its value is 0, or -1 where wave 0's index lies in the negative half. With
// feedback, the previous two values shift that index by -1 when either was -1, which matters
// only where the index is 0 or 512: elsewhere a frame's value follows from its phase alone.
void Chip::Materialize(Operator& op) {
  if (!op.lazy) return;
  op.lazy = false;
  const int index = static_cast<int>(&op - ops_.data());
  awake_channels_ |= 1u << ChannelOf(index);
  assert(frame_ >= op.lazy_since);
  const uint64_t frames = frame_ - op.lazy_since;
  if (frames == 0) return;
  const uint32_t inc = op.increment;
  const uint32_t start_phase = op.phase;
  const auto phase_at = [&](uint64_t t) {  // t frames after lazy_since
    return static_cast<uint32_t>(start_phase + (t & kPhaseMask) * inc);
  };
  op.phase = phase_at(frames);
  if (IsCarrier(index)) return;
  if (op.wave != 0) {  // exactly 0 at rest
    op.history[1] = frames >= 2 ? 0 : op.history[0];
    op.history[0] = 0;
    return;
  }
  const bool feedback = op.feedback_on;
  const auto half = [](uint32_t phase) { return -static_cast<int32_t>((phase >> 18) & 1); };
  const auto on_boundary = [](uint32_t phase) { return (phase & (511u << kPhaseIndexShift)) == 0; };
  // The latest frame a >= 2 whose two predecessors need no history; else start from the stored
  // history at lazy_since.
  uint64_t a = 0;
  int32_t h0 = op.history[0];
  int32_t h1 = op.history[1];
  if (!feedback) {
    a = frames >= 2 ? frames : 0;
  } else {
    for (uint64_t t = frames; t >= 2; --t) {
      if (!on_boundary(phase_at(t - 1)) && !on_boundary(phase_at(t - 2))) {
        a = t;
        break;
      }
    }
  }
  if (a >= 2) {
    h0 = half(phase_at(a - 1));
    h1 = half(phase_at(a - 2));
  }
  for (uint64_t t = a; t < frames; ++t) {
    const uint32_t in = (feedback && h0 + h1 < 0) ? kIndexMask : 0;
    const uint32_t i = (phase_at(t) >> kPhaseIndexShift) + in;
    h1 = h0;
    h0 = -static_cast<int32_t>((i >> 9) & 1);
  }
  op.history[0] = h0;
  op.history[1] = h1;
}

void Chip::MaterializeAll() {
  for (Operator& op : ops_) Materialize(op);
}

void Chip::SyncNoise() {
  if (noise_frame_ == frame_) return;
  noise_ = detail::NoiseAfterFrames(noise_, frame_ - noise_frame_);
  noise_frame_ = frame_;
}

}  // namespace opl::detail
