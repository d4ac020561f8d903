// Register writes: the bus queue that times them, and when each slot sees what they change.
#include "opl/chip.h"

namespace opl::detail {

namespace {

// Write times inside a frame, as slot positions: every write after sample 0 goes in at slot
// 4's time; preamble writes and the one due at sample 0 at slot 5's.
constexpr uint8_t kWritePosition = 4;
constexpr uint8_t kFirstWritePosition = 5;
// Operator offset j (20h + j, ...) to operator index, -1 for the unused offsets.
constexpr int OperatorFromOffset(uint8_t j) {
  const int group = j / 8;
  const int k = j % 8;
  if (group > 2 || k > 5) return -1;
  return OperatorIndex(3 * group + k % 3, k >= 3);
}

}  // namespace

// When channel registers (A0h-C8h) are seen, in frames after the write: by the modulator
// (F-number, block, key, CON), by the carrier, and FB (seen by the modulator). The die latches
// each channel at its own time, so this differs per channel and with the write's slot time.
struct ChannelLatency {
  uint8_t modulator;
  uint8_t carrier;
  uint8_t feedback;
};
constexpr std::array<ChannelLatency, kChannels> kChannelLatencyAtSlot4 = {{
    {2, 1, 2},
    {2, 1, 2},
    {2, 1, 2},
    {1, 1, 2},
    {1, 1, 2},
    {0, 0, 1},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
}};
constexpr std::array<ChannelLatency, kChannels> kChannelLatencyAtSlot5 = {{
    {2, 1, 2},
    {2, 1, 2},
    {2, 1, 2},
    {1, 1, 2},
    {1, 1, 2},
    {1, 1, 2},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
}};
// Quirk: A9h-ABh, B9h-BBh and C9h-CBh reach channels 0-2 on a path of their own.
constexpr ChannelLatency kAliasLatency = {1, 1, 1};

void Chip::PushWrite(const TimedWrite& w) {
  if (write_count_ == writes_.size()) {
    std::vector<TimedWrite> bigger(writes_.size() * 2);
    for (size_t i = 0; i < write_count_; ++i) {
      bigger[i] = writes_[(write_head_ + i) % writes_.size()];
    }
    writes_ = std::move(bigger);
    write_head_ = 0;
  }
  writes_[(write_head_ + write_count_) % writes_.size()] = w;
  ++write_count_;
}

void Chip::PopWrite() {
  write_head_ = (write_head_ + 1) % writes_.size();
  --write_count_;
}

void Chip::Write(uint8_t reg, uint8_t value) {
  if (preamble_open_) {
    PushWrite({kFirstRunFrame + 1 + kFramesPerPreambleWrite * preamble_writes_, kFirstWritePosition,
               reg, value});
    ++preamble_writes_;
    return;
  }
  const uint64_t t = std::max(samples_rendered_, bus_free_sample_);
  bus_free_sample_ = t + spacing_;
  // A write before sample t goes in right after the chip put out sample t - 1, in frame t + 1;
  // the chip is one slot later for the very first one.
  if (t == 0) {
    PushWrite({first_sample_frame_ + 1, kFirstWritePosition, reg, value});
  } else {
    PushWrite({first_sample_frame_ + t + 1, kWritePosition, reg, value});
  }
}

void Chip::QueueEffect(uint64_t frame, int op, Field field, uint8_t value) {
  const Effect e{frame, static_cast<uint8_t>(op), field, value};
  if (frame == frame_) {
    ApplyEffect(e, test_.raw);
    return;
  }
  assert(effect_count_ < effects_.size());
  effects_[effect_count_++] = e;
}

void Chip::WriteChannel(int channel, uint8_t group, uint8_t value, const ChannelLatency& latency) {
  const int mod = OperatorIndex(channel, false);
  const int car = OperatorIndex(channel, true);
  const uint64_t f = frame_;
  switch (group) {
    case reg::kFnumberLow:
      QueueEffect(f + latency.modulator, mod, Field::kFnumberLow, value);
      QueueEffect(f + latency.carrier, car, Field::kFnumberLow, value);
      break;
    case reg::kKeyBlock:
      QueueEffect(f + latency.modulator, mod, Field::kKeyBlock, value);
      QueueEffect(f + latency.carrier, car, Field::kKeyBlock, value);
      break;
    default:
      QueueEffect(f + latency.modulator, mod, Field::kConnection, value);
      QueueEffect(f + latency.feedback, mod, Field::kFeedback, value);
      break;
  }
}

void Chip::WriteGoesIn(const TimedWrite& w) {
  const uint8_t r = w.reg;
  const uint8_t v = w.value;
  if (r == reg::kTest) {
    // Bits 1 and 3 speed up the die's timers and LFOs for its own testing; not modelled.
    const bool full_volume = test_.FullVolume();
    test_.raw = v;
    if (full_volume != test_.FullVolume()) RefreshAll();
    return;
  }
  if (r == reg::kTimer1 || r == reg::kTimer2) {
    timers_[r - reg::kTimer1].reload = v;
    return;
  }
  if (r == reg::kTimerControl) {
    WriteTimerControl(reg::TimerControl{v});
    return;
  }
  if (r == reg::kKeyboardSplit) {
    split_.raw = v;
    PrepareAll();
    return;
  }
  if (r == reg::kRhythm) {
    rhythm_.raw = v;
    PrepareAll();
    UpdateTremolo();
    return;
  }
  if (r >= reg::kOperatorControl && r < reg::kFnumberLow) {
    const int op = OperatorFromOffset(reg::OperatorOffset(r));
    if (op < 0) return;
    const uint64_t frame = frame_ + (PositionOf(op) > w.position ? 1 : 2);
    static constexpr std::array<Field, 4> kFieldOfGroup = {
        Field::kOperatorControl, Field::kLevel, Field::kAttackDecay, Field::kSustainRelease};
    QueueEffect(frame, op, kFieldOfGroup[(r - reg::kOperatorControl) >> 5], v);
    return;
  }
  if (r >= reg::kWaveSelect) {
    const int op = OperatorFromOffset(reg::OperatorOffset(r));
    if (op < 0) return;
    QueueEffect(frame_ + (PositionOf(op) > w.position ? 1 : 2), op, Field::kWaveSelect, v);
    return;
  }
  if (r >= reg::kFnumberLow && r < reg::kChannelGroupsEnd && r != reg::kRhythm) {
    const uint8_t group = reg::ChannelGroup(r);
    const int c = reg::ChannelOffset(r);
    const auto& latency =
        w.position == kWritePosition ? kChannelLatencyAtSlot4 : kChannelLatencyAtSlot5;
    if (c < kChannels) {
      WriteChannel(c, group, v, latency[c]);
    } else if (c <= 11) {
      WriteChannel(c - 9, group, v, kAliasLatency);
    } else if (c >= 14) {  // Quirk: the last two addresses of each group act as channels 0-1.
      WriteChannel(c - 14, group, v, latency[c - 14]);
    }
    return;
  }
  // 00h, 05h-07h, 09h-1Fh, D0h-DFh and the holes above: nothing there.
}

void Chip::ApplyEffect(const Effect& e, uint8_t test_seen) {
  Operator& op = ops_[e.op];
  Materialize(op);
  switch (e.field) {
    case Field::kOperatorControl:
      op.control.raw = e.value;
      break;
    case Field::kLevel:
      op.level_reg.raw = e.value;
      break;
    case Field::kAttackDecay:
      op.attack_decay.raw = e.value;
      break;
    case Field::kSustainRelease:
      op.sustain_release.raw = e.value;
      break;
    case Field::kWaveSelect:
      // Quirk: wave data is kept only while wave select is enabled at the moment it is seen.
      if (reg::Test{test_seen}.WaveSelectEnable()) op.wave = reg::WaveSelect{e.value}.Wave();
      break;
    case Field::kFnumberLow:
      op.fnumber = reg::KeyBlock::WithFnumberLow(op.fnumber, e.value);
      break;
    case Field::kKeyBlock: {
      const reg::KeyBlock kb{e.value};
      op.fnumber = kb.WithFnumberHigh(op.fnumber);
      op.block = kb.Block();
      op.channel_key = kb.Key();
      break;
    }
    case Field::kConnection:
      op.additive = reg::FeedbackConnection{e.value}.Additive();
      break;
    case Field::kFeedback:
      op.feedback = reg::FeedbackConnection{e.value}.Feedback();
      break;
  }
  Prepare(op, e.op);
}

void Chip::ApplyDueEffects() {
  size_t kept = 0;
  for (size_t i = 0; i < effect_count_; ++i) {
    const Effect& e = effects_[i];
    if (e.frame != frame_) {
      effects_[kept++] = e;
      continue;
    }
    // A test-register write going in this frame is seen by the slots from its slot time on.
    uint8_t test_seen = test_.raw;
    if (split_write_ && split_write_->reg == reg::kTest &&
        PositionOf(e.op) >= split_write_->position) {
      test_seen = split_write_->value;
    }
    ApplyEffect(e, test_seen);
  }
  effect_count_ = kept;
}

}  // namespace opl::detail
