// The fast path: frames in blocks between events, idle stretches skipped whole.
#include "opl/chip.h"

#include "opl/block.h"

namespace opl::detail {

void Chip::MakeLazy(Operator& op, int index, uint64_t since) {
  op.lazy = true;
  op.lazy_since = since;
  const int ch = ChannelOf(index);
  if (ops_[OperatorIndex(ch, false)].lazy && ops_[OperatorIndex(ch, true)].lazy) {
    awake_channels_ &= ~(1u << ch);
  }
}

void Chip::BeginFrame() {
  const uint32_t vib = (lfo_ >> 10) & 7;
  if (vib != vibrato_position_) {
    vibrato_position_ = vib;
    for (Operator& op : ops_) {
      if (!op.control.Vibrato()) continue;
      Materialize(op);
      PrepareIncrement(op);
    }
  }
  if (csm_key_frame_ == frame_ || csm_key_frame_ + 1 == frame_) {
    for (int i = 0; i < kOperators; ++i) {
      Materialize(ops_[i]);
      PrepareKey(ops_[i], i);
    }
  }
}

// Nothing can sound: every operator rests, no carrier sum is pending, and no test bit or
// running timer asks for the frame-by-frame path.
bool Chip::CanIdle() const {
  return awake_channels_ == 0 && next_sum_ == 0 && !rhythm_.RhythmMode() && !TimersActive();
}

// Frames up to the next write or register change, from the frame after this one on.
uint64_t Chip::IdleFrames(uint64_t limit) const {
  if (write_count_ != 0) limit = std::min(limit, FrontWrite().frame - frame_);
  for (size_t i = 0; i < effect_count_; ++i) limit = std::min(limit, effects_[i].frame - frame_);
  // Resting operators with vibrato change their increment when the position moves on.
  return std::min<uint64_t>(limit, 1024 - (lfo_ & 1023));
}

// Frames that run as one block: no write, register change, tremolo or vibrato step inside.
uint64_t Chip::BlockFrames(uint64_t limit) const {
  limit = std::min<uint64_t>(IdleFrames(limit), kMaxBlockFrames);
  return std::min<uint64_t>(limit, kMaxBlockFrames - ((lfo_ - 1) & 63));
}

// The counters' progress over idle frames (no timer runs, the LFOs are not held).
void Chip::AdvanceIdle(uint64_t frames) {
  CountFrames(frames);
  UpdateTremolo();
}

// Runs the frame due now and as many after it as can go in one block; returns their count.
size_t Chip::RunBlock(int16_t* out, size_t max_frames) {
  split_write_ = nullptr;
  int split = kOperators;  // position where a write goes in that the slots see mid-frame
  const bool write_due = write_count_ != 0 && FrontWrite().frame == frame_;
  if (write_due && IsSlotVisibleGlobal(FrontWrite().reg)) {
    split_write_ = &FrontWrite();
    split = split_write_->position;
  }
  BeginFrame();
  if (effect_count_ != 0) ApplyDueEffects();
  if (write_due && !split_write_) {
    WriteGoesIn(FrontWrite());
    PopWrite();
  }
  // Test bits make resting operators matter or stop L; CSM keys slots from the timer.
  if (reference_ || split_write_ || test_.FullVolume() || test_.FreezePhase() || test_.HoldLfo() ||
      split_.CompositeSine() || csm_key_frame_ + 1 >= frame_) {
    out[0] = RunFrameInOrder(split);
    return 1;
  }
  if (CanIdle()) {
    const uint64_t idle = IdleFrames(max_frames);
    std::fill_n(out, idle, DacOutput(0));
    AdvanceIdle(idle);
    return idle;
  }

  const size_t frames = BlockFrames(max_frames);
  const bool rhythm = rhythm_.RhythmMode();
  const uint32_t channels = awake_channels_ & (rhythm ? (1u << 6) - 1 : (1u << kChannels) - 1);
  for (uint32_t rest = channels; rest != 0; rest &= rest - 1) {
    const int ch = std::countr_zero(rest);
    Operator& m = ops_[OperatorIndex(ch, false)];
    if (!m.additive && !ops_[OperatorIndex(ch, true)].lazy) Materialize(m);  // the carrier needs it
  }
  if (rhythm) {
    for (int op = OperatorIndex(6, false); op < kOperators; ++op) Materialize(ops_[op]);
    SyncNoise();
  }
  BlockTiming timing(tables_);
  timing.Fill(frames, lfo_, envelope_counter_, envelope_carry_);
  if (TimersActive()) {
    for (size_t f = 0; f < frames; ++f) AdvanceCounters();
  } else {
    CountFrames(frames);
  }

  std::array<int32_t, kMaxBlockFrames + 1> sums{};
  sums[0] = next_sum_;
  BlockBuffers buffers;
  buffers.sums = sums.data();
  RunModulators(channels, timing, buffers);
  RunCarriers(channels, timing, buffers);
  for (uint32_t rest = channels; rest != 0; rest &= rest - 1) {
    const int ch = std::countr_zero(rest);
    Operator& m = ops_[OperatorIndex(ch, false)];
    Operator& c = ops_[OperatorIndex(ch, true)];
    if (!c.lazy && c.resting) MakeLazy(c, OperatorIndex(ch, true), frame_);
    // A modulator rests once its carrier doesn't need its value.
    if (!m.lazy && m.resting && (c.lazy || m.additive)) {
      MakeLazy(m, OperatorIndex(ch, false), frame_);
    }
  }
  if (rhythm) RunRhythmBlock(timing, sums.data());
  next_sum_ = sums[frames];
  UpdateTremolo();
  DacOutputs(sums.data(), out, frames);
  return frames;
}

void Chip::ClosePreamble() {
  preamble_open_ = false;
  first_sample_frame_ = kFirstRunFrame + kFramesPerPreambleWrite * preamble_writes_;
  std::array<int16_t, kMaxBlockFrames> unheard;
  while (frame_ < first_sample_frame_) {
    RunBlock(unheard.data(), std::min<uint64_t>(unheard.size(), first_sample_frame_ - frame_));
  }
}

void Chip::Render(int16_t* out, size_t n) {
  if (preamble_open_) ClosePreamble();
  for (size_t i = 0; i < n;) i += RunBlock(out + i, n - i);
  samples_rendered_ += n;
}

}  // namespace opl::detail
