// One frame, slot by slot in the chip's order: the reference path, and the frames the fast one
// leaves to it.
#include "opl/chip.h"

namespace opl::detail {

namespace {

// The operator in each slot position.
constexpr std::array<int, kOperators> kOperatorAtPosition = [] {
  std::array<int, kOperators> a{};
  for (int op = 0; op < kOperators; ++op) a[PositionOf(op)] = op;
  return a;
}();

}  // namespace

inline int32_t Chip::RunOperator(Operator& op, uint32_t index, bool& audible) {
  const int32_t value = op.magnitude[op.wave_table[index & kIndexMask]];
  audible = op.audible;
  if (step_[op.live_rate]) {
    const uint32_t flags = StepEnvelope(op, step_);
    audible = flags & kSounds;
    if (flags & kKeyOnFrame) op.phase = 0;
  }
  op.phase += op.increment;
  return value;
}

inline uint32_t FeedbackInput(const std::array<int32_t, 2>& history, uint8_t shift, bool on) {
  const uint32_t in = static_cast<uint32_t>((history[0] + history[1]) >> shift);
  return on ? in : 0;
}

// Rhythm voices replace the waveform index: the phase bit x selects the half, and the hi-hat's
// low bits follow the noise (die values).
constexpr uint32_t kHiHatNoiseIndex = 0xD0;
constexpr uint32_t kHiHatIndex = 0x34;
constexpr uint32_t kCymbalIndex = 0x100;

// Rhythm mode, channels 6-8: the frame's noise and the hi-hat and cymbal phase bits.
inline uint32_t RhythmPhaseBit(uint32_t hihat, uint32_t cymbal) {
  const uint32_t p = hihat;
  const uint32_t q = cymbal;
  return (((p >> 2) ^ (p >> 7)) | ((q >> 5) ^ (p >> 3)) | ((q >> 5) ^ (q >> 3))) & 1;
}

int32_t Chip::RunModulator(int ch) {
  Operator& m = ops_[OperatorIndex(ch, false)];
  const bool rhythm = rhythm_.RhythmMode() && ch >= 6;
  bool audible = false;
  int32_t v;
  int32_t out = 0;
  if (rhythm && ch >= 7) {
    uint32_t index = m.phase >> kPhaseIndexShift;
    // Quirk: the hi-hat takes the cymbal's phase bits of the frame before, with the noise.
    if (ch == 7) {
      const uint32_t x = RhythmPhaseBit(index, cymbal_index_);
      const uint32_t noise = (noise_ >> 9) & 1;  // noise bit 22 at slot position 13
      hihat_index_ = index;
      index = (x << 9) | ((noise ^ x) ? kHiHatNoiseIndex : kHiHatIndex);
    }
    // Quirk: hi-hat and tom get no feedback and keep no history.
    v = RunOperator(m, index, audible);
    if (audible) out = 2 * v;
  } else {
    const uint32_t in = FeedbackInput(m.history, m.feedback_shift, m.feedback_on);
    v = RunOperator(m, (m.phase >> kPhaseIndexShift) + in, audible);
    m.history[1] = m.history[0];
    m.history[0] = v;
    // Quirk: the bass drum's modulator never sounds, even with CON = 1.
    if (m.additive && audible && !rhythm) out = v;
  }
  mod_value_[ch] = v;
  return out;
}

// Returns the carrier's share of this sample; channels 6-8 add theirs to `next` instead.
int32_t Chip::RunCarrier(int ch, int32_t& next) {
  Operator& c = ops_[OperatorIndex(ch, true)];
  const Operator& m = ops_[OperatorIndex(ch, false)];
  const bool rhythm = rhythm_.RhythmMode() && ch >= 6;
  uint32_t index = c.phase >> kPhaseIndexShift;
  if (rhythm && ch == 7) {  // snare: the hi-hat's phase bit 8 and noise
    const uint32_t b8 = (hihat_index_ >> 8) & 1;
    const uint32_t noise = (noise_ >> 6) & 1;  // noise bit 22 at slot position 16
    index = (b8 << 9) | ((noise ^ b8) << 8);
  } else if (rhythm && ch == 8) {  // cymbal: its own phase bits and the hi-hat's
    const uint32_t x = RhythmPhaseBit(hihat_index_, index);
    cymbal_index_ = index & kIndexMask;
    index = (x << 9) | kCymbalIndex;
  } else if (!m.additive) {
    index += static_cast<uint32_t>(mod_value_[ch]);
  }
  bool audible = false;
  const int32_t v = RunOperator(c, index, audible);
  const int32_t out = audible ? (rhythm ? 2 * v : v) : 0;
  // Quirk: the carriers of channels 6-8 land in the next output sample.
  if (ch < 6) return out;
  next += out;
  return 0;
}

// Every slot in the chip's own order, with a mid-frame write going in at its slot time.
int32_t Chip::RunSlotsInOrder(int split) {
  MaterializeAll();
  int32_t sum = 0;
  for (int i = 0; i < kOperators; ++i) {
    if (i == split) {
      WriteGoesIn(*split_write_);
      PopWrite();
    }
    const int op = kOperatorAtPosition[i];
    sum += IsCarrier(op) ? RunCarrier(ChannelOf(op), next_sum_) : RunModulator(ChannelOf(op));
    // With the frozen-phase test bit the accumulator holds only the frame's increment.
    if (test_.FreezePhase()) ops_[op].phase = ops_[op].increment;
  }
  return sum;
}

int16_t Chip::RunFrameInOrder(int split) {
  if (rhythm_.RhythmMode() || (split_write_ && split_write_->reg == reg::kRhythm)) SyncNoise();
  step_ = tables_
              .envelope_step[static_cast<size_t>(
                  detail::EnvelopeTableId(IsCountingFrame(lfo_), envelope_counter_))]
              .data();
  int32_t sum = next_sum_;
  next_sum_ = 0;
  sum += RunSlotsInOrder(split);
  split_write_ = nullptr;
  AdvanceCounters();
  UpdateTremolo();
  return DacOutput(sum);
}

}  // namespace opl::detail
