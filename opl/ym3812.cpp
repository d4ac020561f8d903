#include "opl/ym3812.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <vector>

#include "opl/registers.h"
#include "opl/tables.h"

namespace opl {
namespace {

using detail::GetTables;
using detail::Tables;

constexpr int kChannels = 9;
constexpr int kOperators = 18;
constexpr uint32_t kPhaseMask = (1u << 19) - 1;  // 19-bit phase accumulator
constexpr int kPhaseIndexShift = 9;              // its top 10 bits index the waveform
constexpr uint32_t kIndexMask = 1023;
constexpr uint32_t kOffThreshold = 504;  // outside attack, a level this high snaps to 511
constexpr uint32_t kEnvelopeCounterMax = (1u << 18) - 1;
constexpr uint32_t kTremoloSteps = 210;  // triangle 0..105..1, 64 frames a value
constexpr uint32_t kTremoloPeak = 105;

// Power-on: 4 frames held in reset, then 1 idle frame; preamble write k goes in at slot 5's time
// of frame 5 + 2k.
constexpr uint64_t kFirstRunFrame = 4;
constexpr uint64_t kFramesPerPreambleWrite = 2;
// Noise register at the start of the first frame run: 18 * 4 + 2 steps from 0.
constexpr int kNoiseStepsAtStart = 18 * 4 + 2;

// Write times inside a frame, as slot positions: every write after sample 0 goes in at slot
// 4's time; preamble writes and the one due at sample 0 at slot 5's.
constexpr uint8_t kWritePosition = 4;
constexpr uint8_t kFirstWritePosition = 5;

// Twice the frequency multiplier, by MULT (hardware table).
constexpr std::array<uint32_t, 16> kMultiplierTimes2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                        16, 18, 20, 20, 24, 24, 30, 30};
// Key scaling of level by F-number bits 9-6, in 0.75 dB units (hardware table).
constexpr std::array<int, 16> kKeyScaleLevel = {0,  32, 40, 45, 48, 51, 53, 55,
                                                56, 58, 59, 60, 61, 62, 63, 64};
// KSL 0-3 scales the base (in 0.75 dB units) into envelope steps: off, 3, 1.5, 6 dB/octave.
constexpr std::array<int, 4> kKeyScaleLevelTimes = {0, 2, 1, 4};
// Attack step: level - level / 2^shift - 1, by step size 1, 2, 4.
constexpr std::array<uint8_t, 5> kAttackShift = {0, 3, 2, 0, 1};

enum EnvelopeState : uint8_t { kAttack, kDecay, kSustain, kRelease };

constexpr int OperatorIndex(int channel, bool carrier) {
  return 2 * channel + (carrier ? 1 : 0);
}
constexpr int ChannelOf(int op) {
  return op / 2;
}
constexpr bool IsCarrier(int op) {
  return op & 1;
}
// Operator offset j (20h + j, ...) to operator index, -1 for the unused offsets.
constexpr int OperatorFromOffset(uint8_t j) {
  const int group = j / 8;
  const int k = j % 8;
  if (group > 2 || k > 5) return -1;
  return OperatorIndex(3 * group + k % 3, k >= 3);
}
// The slot's place in the chip's order: mods ch 0-2, cars ch 0-2, mods ch 3-5, ...
constexpr int PositionOf(int op) {
  const int ch = ChannelOf(op);
  return 6 * (ch / 3) + (IsCarrier(op) ? 3 : 0) + ch % 3;
}
constexpr std::array<int, kOperators> kOperatorAtPosition = [] {
  std::array<int, kOperators> a{};
  for (int op = 0; op < kOperators; ++op) a[PositionOf(op)] = op;
  return a;
}();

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

// Which rhythm key bit of BDh keys an operator in rhythm mode (0: none).
constexpr std::array<uint8_t, kOperators> kRhythmKeyMask = [] {
  std::array<uint8_t, kOperators> a{};
  a[OperatorIndex(6, false)] = 0x10;  // bass drum, both operators
  a[OperatorIndex(6, true)] = 0x10;
  a[OperatorIndex(7, false)] = 0x01;  // hi-hat
  a[OperatorIndex(7, true)] = 0x08;   // snare
  a[OperatorIndex(8, false)] = 0x04;  // tom
  a[OperatorIndex(8, true)] = 0x02;   // cymbal
  return a;
}();

// The DAC's view of the sum: a 10-bit mantissa and 3-bit exponent, decoded back to 16 bits.
// Exponent 1 keeps every bit of -512..511; each further exponent drops one more low bit.
int16_t DacOutput(int32_t sum) {
  if (sum > 32767) return 32704;
  if (sum < -32768) return -32768;
  const uint32_t magnitude = static_cast<uint32_t>(sum < 0 ? ~sum : sum);
  const int width = std::bit_width(magnitude);
  const int shift = width > 9 ? width - 9 : 0;
  return static_cast<int16_t>((sum >> shift) * (1 << shift));
}

}  // namespace

class Chip {
 public:
  explicit Chip(unsigned spacing);
  void Write(uint8_t reg, uint8_t value);
  uint8_t ReadStatus() const;
  void Render(int16_t* out, size_t n);
  uint64_t SamplesRendered() const { return samples_rendered_; }
  size_t PendingWrites() const { return write_count_; }

 private:
  struct Operator {
    // Read and updated every frame the operator runs.
    uint32_t phase = 0;
    uint32_t increment = 0;
    uint32_t base = 0;          // level + attenuation
    uint32_t tremolo_mask = 0;  // all ones with AM
    const int16_t* wave_table = nullptr;
    std::array<int32_t, 2> history{};  // own values of the previous two frames (modulators)
    uint8_t feedback_shift = 0;        // 9 - FB
    bool feedback_on = false;
    bool additive = false;  // CON as the modulator sees it
    // The envelope needs its state machine this frame even without a step: a key change, a
    // phase that ends, or a level to snap to 511.
    bool envelope_event = false;
    bool audible = false;   // at the start of the frame, outside a key-on frame
    uint8_t live_rate = 0;  // step-table rate in effect (0 while muted: steps don't apply)
    // Envelope state.
    uint32_t level = detail::kEnvelopeMax;
    EnvelopeState state = kRelease;
    // Prepared from the registers below and the global ones.
    bool key = false;
    bool instant_attack = false;  // AR reaches r = 15
    uint32_t attenuation = 0;     // 4 * TL + KSL, envelope steps
    uint32_t sustain_level = 0;
    std::array<uint8_t, 4> rate{};  // step-table rate per envelope state
    // Resting: in release at 511 with the key off, the operator is silent, and its phase and
    // feedback history follow in closed form from those at frame `lazy_since`.
    bool lazy = false;
    uint64_t lazy_since = 0;
    // Registers as this slot sees them.
    reg::OperatorControl control{0};
    reg::Level level_reg{0};
    reg::AttackDecay attack_decay{0};
    reg::SustainRelease sustain_release{0};
    uint8_t wave = 0;
    uint16_t fnumber = 0;
    uint8_t block = 0;
    bool channel_key = false;
    uint8_t feedback = 0;  // FB as the modulator sees it
  };

  enum class Field : uint8_t {
    kOperatorControl,
    kLevel,
    kAttackDecay,
    kSustainRelease,
    kWaveSelect,
    kFnumberLow,
    kKeyBlock,
    kConnection,
    kFeedback,
  };
  struct Effect {
    uint64_t frame;
    uint8_t op;
    Field field;
    uint8_t value;
  };
  struct TimedWrite {
    uint64_t frame;
    uint8_t position;
    uint8_t reg;
    uint8_t value;
  };
  struct Timer {
    uint8_t reload = 0;
    uint32_t count = 0;
    bool running = false;
    bool masked = false;
    bool flag = false;
  };

  void ClosePreamble();
  int16_t RunFrame();
  void BeginFrame();
  void EndFrame();
  void ApplyDueEffects();
  void ApplyEffect(const Effect& e, uint8_t test_seen);
  void WriteGoesIn(const TimedWrite& w);
  void QueueEffect(uint64_t frame, int op, Field field, uint8_t value);
  void WriteChannel(int channel, uint8_t group, uint8_t value, const ChannelLatency& latency);
  static bool IsSlotVisibleGlobal(uint8_t reg) {
    return reg == reg::kTest || reg == reg::kKeyboardSplit || reg == reg::kRhythm;
  }

  void PrepareAll();
  void Prepare(Operator& op, int index);
  void PrepareIncrement(Operator& op);
  void PrepareKey(Operator& op, int index);
  void UpdateTremolo();
  void Materialize(Operator& op);
  void MaterializeAll();
  static bool Resting(const Operator& op) {
    return op.state == kRelease && op.level == detail::kEnvelopeMax && !op.key;
  }
  void SyncNoise();

  int32_t RunSlotsInOrder(int split);
  int32_t RunChannels();
  int32_t RunModulator(int channel);
  int32_t RunCarrier(int channel, int32_t& next);
  int32_t RunOperator(Operator& op, uint32_t index, bool& audible);
  bool StepEnvelope(Operator& op);
  static void Refresh(Operator& op);

  void PushWrite(const TimedWrite& w);
  const TimedWrite& FrontWrite() const { return writes_[write_head_]; }
  void PopWrite();

  const Tables& tables_;
  unsigned spacing_;

  // Chip time.
  uint64_t frame_ = kFirstRunFrame;  // frames since power-on
  uint64_t first_sample_frame_ = 0;  // frame of sample 0
  uint64_t samples_rendered_ = 0;
  bool preamble_open_ = true;
  uint64_t preamble_writes_ = 0;
  uint64_t bus_free_sample_ = 0;

  // Timed writes, a ring that grows only in Write.
  std::vector<TimedWrite> writes_;
  size_t write_head_ = 0;
  size_t write_count_ = 0;
  // Register changes on their way to the slots (at most ~3 frames of writes).
  std::array<Effect, 32> effects_{};
  size_t effect_count_ = 0;

  // Global registers.
  reg::Test test_{0};
  reg::KeyboardSplit split_{0};
  reg::Rhythm rhythm_{0};
  std::array<Timer, 2> timers_{};
  bool timer1_start_ = false;

  // Counters.
  uint32_t lfo_ = kFirstRunFrame;  // L: +1 per frame, runs from power-on
  uint32_t envelope_counter_ = 0;  // E
  bool envelope_carry_ = false;    // the carry lost at E's overflow, added one step later
  uint32_t tremolo_step_ = 0;      // 0..209 along the triangle
  uint32_t vibrato_position_ = 0;
  uint32_t noise_ = 0;  // at slot 0 of frame noise_frame_
  uint64_t noise_frame_ = kFirstRunFrame;
  uint64_t csm_key_frame_ = 0;

  // Per-frame values.
  const uint8_t* step_ = nullptr;
  uint32_t tremolo_attenuation_ = 0;
  uint32_t total_mask_ = ~0u;  // 0 with the full-volume test bit
  uint32_t phase_keep_ = ~0u;  // 0 with the frozen-phase test bit
  int32_t next_sum_ = 0;       // carriers of channels 6-8 of this frame, for the next sample
  uint32_t hihat_index_ = 0;   // rhythm: the hi-hat's index this frame
  uint32_t cymbal_index_ = 0;  // rhythm: the cymbal's index, kept from frame to frame
  std::array<int32_t, kChannels> mod_value_{};
  const TimedWrite* split_write_ = nullptr;

  std::array<Operator, kOperators> ops_{};
};

Chip::Chip(unsigned spacing) : tables_(GetTables()), spacing_(std::max(1u, spacing)) {
  writes_.resize(4096);
  for (int i = 0; i < kNoiseStepsAtStart; ++i) noise_ = detail::NoiseStep(noise_);
  PrepareAll();
}

// ---------------------------------------------------------------------------------------------
// Writes and their timing.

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
    test_.raw = v;
    total_mask_ = test_.FullVolume() ? 0 : ~0u;
    phase_keep_ = test_.FreezePhase() ? 0 : ~0u;
    return;
  }
  if (r == reg::kTimer1 || r == reg::kTimer2) {
    timers_[r - reg::kTimer1].reload = v;
    return;
  }
  if (r == reg::kTimerControl) {
    const reg::TimerControl c{v};
    if (c.ResetFlags()) {  // bit 7 clears both flags and changes nothing else
      timers_[0].flag = timers_[1].flag = false;
      return;
    }
    timers_[0].masked = c.MaskTimer1();
    timers_[1].masked = c.MaskTimer2();
    for (Timer& t : timers_) {
      if (t.masked) t.flag = false;
    }
    timer1_start_ = c.StartTimer1();  // sampled at the end of the frame
    Timer& t2 = timers_[1];           // loads at once
    if (c.StartTimer2() && !t2.running) {
      t2.running = true;
      t2.count = t2.reload;
    } else if (!c.StartTimer2()) {
      t2.running = false;
      t2.count = 0;
    }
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
  if (r >= reg::kFnumberLow && r < 0xD0 && r != reg::kRhythm) {
    const uint8_t group = r & 0xF0;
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
      // Wave data is kept only while wave select is enabled at the moment it is seen.
      if (reg::Test{test_seen}.WaveSelectEnable()) op.wave = reg::WaveSelect{e.value}.Wave();
      break;
    case Field::kFnumberLow:
      op.fnumber = static_cast<uint16_t>((op.fnumber & 0x300) | e.value);
      break;
    case Field::kKeyBlock: {
      const reg::KeyBlock kb{e.value};
      op.fnumber = static_cast<uint16_t>((op.fnumber & 0xFF) | kb.FnumberHigh());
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

// ---------------------------------------------------------------------------------------------
// Prepared per-operator values.

void Chip::PrepareIncrement(Operator& op) {
  uint32_t f = op.fnumber;
  if (op.control.Vibrato()) {
    // Offsets 0, n/2, n, n/2, 0, -n/2, -n, -n/2 with n = F-number bits 9-7, halved again at the
    // shallow depth; the sum may exceed 1023.
    const uint32_t n = op.fnumber >> 7;
    const uint32_t shallow = rhythm_.DeepVibrato() ? 0 : 1;
    const uint32_t p = vibrato_position_;
    const uint32_t magnitude = (p & 3) == 0 ? 0 : (p & 1) ? n >> (1 + shallow) : n >> shallow;
    f = p < 4 ? f + magnitude : f - magnitude;
  }
  op.increment = (((f << op.block) >> 1) * kMultiplierTimes2[op.control.Multiplier()]) >> 1;
}

void Chip::PrepareKey(Operator& op, int index) {
  const bool rhythm_key = rhythm_.RhythmMode() && (rhythm_.raw & kRhythmKeyMask[index]);
  op.key = op.channel_key || rhythm_key || csm_key_frame_ == frame_;
  Refresh(op);
}

void Chip::Prepare(Operator& op, int index) {
  Materialize(op);
  PrepareIncrement(op);
  PrepareKey(op, index);
  op.tremolo_mask = op.control.Tremolo() ? ~0u : 0u;
  const int ksl_base =
      std::max(0, kKeyScaleLevel[op.fnumber >> 6] - 8 * (8 - static_cast<int>(op.block)));
  op.attenuation = static_cast<uint32_t>(
      4 * op.level_reg.TotalLevel() + kKeyScaleLevelTimes[op.level_reg.KeyScaleLevel()] * ksl_base);
  const uint32_t fbit = split_.NoteSelect() ? (op.fnumber >> 8) & 1 : (op.fnumber >> 9) & 1;
  const uint32_t k = op.control.KeyScaleRate() ? 2u * op.block + fbit : op.block / 2u;
  const auto rate = [k](uint32_t r) -> uint8_t {
    if (r == 0) return 0;  // R = 0 freezes the level
    return static_cast<uint8_t>(4 * std::min(15u, r + k / 4) + k % 4);
  };
  const uint8_t attack = rate(op.attack_decay.Attack());
  op.instant_attack = attack >= 60;
  op.rate[kAttack] = op.instant_attack ? 0 : attack;  // r = 15 attacks at key-on, never by steps
  op.rate[kDecay] = rate(op.attack_decay.Decay());
  op.rate[kRelease] = rate(op.sustain_release.Release());
  op.rate[kSustain] = op.control.SustainHold() ? 0 : op.rate[kRelease];
  const uint32_t sl = op.sustain_release.SustainLevel();
  op.sustain_level = sl == 15 ? 31 : sl;  // SL 15 is 93 dB
  op.wave_table = tables_.wave[op.wave].data();
  op.feedback_on = op.feedback != 0;
  op.feedback_shift = static_cast<uint8_t>(9 - op.feedback);
  Refresh(op);
}

void Chip::Refresh(Operator& op) {
  const bool off = op.state != kAttack && op.level >= kOffThreshold;
  op.audible = !off;
  op.live_rate = off ? 0 : op.rate[op.state];
  op.base = op.level + op.attenuation;
  const bool key_change = op.state == kRelease ? op.key : !op.key;
  op.envelope_event = key_change || (op.state == kAttack && op.level == 0) ||
                      (op.state == kDecay && (op.level >> 4) == op.sustain_level) ||
                      (off && op.level != detail::kEnvelopeMax);
}

void Chip::PrepareAll() {
  for (int i = 0; i < kOperators; ++i) Prepare(ops_[i], i);
}

void Chip::UpdateTremolo() {
  const uint32_t k = tremolo_step_;
  const uint32_t v = k <= kTremoloPeak ? k : kTremoloSteps - k;
  tremolo_attenuation_ = rhythm_.DeepTremolo() ? v >> 2 : v >> 4;
}

// A resting operator's phase steps by a fixed increment; a resting modulator's value is 0, or -1
// in wave 0's negative half (its magnitude is 0 at level 511). Only modulators without feedback,
// or with a wave other than 0 (always 0 then), rest lazily, so the history needs no feedback.
void Chip::Materialize(Operator& op) {
  if (!op.lazy) return;
  op.lazy = false;
  const uint64_t frames = frame_ - op.lazy_since;
  if (frames == 0) return;
  const uint32_t inc = op.increment;
  const uint64_t steps = (frames & kPhaseMask) * inc;
  op.phase = static_cast<uint32_t>((op.phase + steps) & kPhaseMask);
  const auto value = [&op](uint32_t phase) -> int32_t {
    return op.wave == 0 ? -static_cast<int32_t>((phase >> 18) & 1) : 0;
  };
  op.history[1] = frames >= 2 ? value(op.phase - 2 * inc) : op.history[0];
  op.history[0] = value(op.phase - inc);
}

void Chip::MaterializeAll() {
  for (Operator& op : ops_) Materialize(op);
}

void Chip::SyncNoise() {
  if (noise_frame_ == frame_) return;
  if (frame_ - noise_frame_ == 1) {
    const auto& nf = tables_.noise_frame;
    noise_ = nf[0][noise_ & 255] ^ nf[1][(noise_ >> 8) & 255] ^ nf[2][noise_ >> 16];
  } else {
    noise_ = detail::NoiseAfterFrames(noise_, frame_ - noise_frame_);
  }
  noise_frame_ = frame_;
}

// ---------------------------------------------------------------------------------------------
// One frame: 18 slots.

inline int32_t Chip::RunOperator(Operator& op, uint32_t index, bool& audible) {
  const uint32_t total =
      std::min(detail::kEnvelopeMax, op.base + (tremolo_attenuation_ & op.tremolo_mask)) &
      total_mask_;
  const int32_t entry = op.wave_table[index & kIndexMask];
  // Wave 0's negative half is the complement, -x - 1.
  const int32_t value =
      tables_.magnitude[(entry & detail::kAttenuationBits) + (total << 3)] ^ (entry >> 15);
  audible = op.audible;
  if (op.envelope_event || step_[op.live_rate]) audible = StepEnvelope(op);
  op.phase = ((op.phase & phase_keep_) + op.increment) & kPhaseMask;
  return value;
}

// The envelope's state machine, decided from the level at the start of the frame. Returns
// whether the operator sounds in this frame.
[[gnu::noinline]] bool Chip::StepEnvelope(Operator& op) {
  const uint32_t level = op.level;
  if (op.state == kRelease && op.key) {  // the key-on frame: never muted
    op.state = kAttack;
    op.level = op.instant_attack ? 0 : level;
    op.phase = 0;  // the frame's increment follows
    Refresh(op);
    return true;
  }
  const bool audible = op.state == kAttack || level < kOffThreshold;
  if (!audible) {
    op.level = detail::kEnvelopeMax;
    if (!op.key) {
      op.state = kRelease;
    } else if (op.state == kDecay && (level >> 4) == op.sustain_level) {
      op.state = kSustain;
    }
    Refresh(op);
    return false;
  }
  const uint32_t size = step_[op.rate[op.state]];
  if (!op.key) {  // key-off: the old state's step still applies, except an attack's
    if (op.state != kAttack) op.level = level + size;
    op.state = kRelease;
  } else {
    switch (op.state) {
      case kAttack:
        if (level == 0) {
          op.state = kDecay;
        } else if (size != 0) {
          op.level = level - (level >> kAttackShift[size]) - 1;
        }
        break;
      case kDecay:
        if ((level >> 4) == op.sustain_level) {
          op.state = kSustain;  // no step in this frame
        } else {
          op.level = level + size;
        }
        break;
      default:
        op.level = level + size;
        break;
    }
  }
  Refresh(op);
  return true;
}

inline uint32_t FeedbackInput(const std::array<int32_t, 2>& history, uint8_t shift, bool on) {
  const uint32_t in = static_cast<uint32_t>((history[0] + history[1]) >> shift);
  return on ? in : 0;
}

int32_t Chip::RunModulator(int ch) {
  Operator& m = ops_[OperatorIndex(ch, false)];
  const bool rhythm = rhythm_.RhythmMode() && ch >= 6;
  bool audible = false;
  int32_t v;
  int32_t out = 0;
  if (rhythm && ch >= 7) {
    uint32_t index = m.phase >> kPhaseIndexShift;
    if (ch == 7) {  // hi-hat: phase bits of itself and the cymbal (last frame's), and noise
      const uint32_t p = index;
      const uint32_t q = cymbal_index_;
      const uint32_t x =
          (((p >> 2) ^ (p >> 7)) | ((q >> 5) ^ (p >> 3)) | ((q >> 5) ^ (q >> 3))) & 1;
      const uint32_t noise = (noise_ >> 9) & 1;  // noise bit 22 at slot position 13
      hihat_index_ = p;
      index = (x << 9) | ((noise ^ x) ? 0xD0 : 0x34);
    }
    // Hi-hat and tom get no feedback and keep no history.
    v = RunOperator(m, index, audible);
    if (audible) out = 2 * v;
  } else {
    const uint32_t in = FeedbackInput(m.history, m.feedback_shift, m.feedback_on);
    v = RunOperator(m, (m.phase >> kPhaseIndexShift) + in, audible);
    m.history[1] = m.history[0];
    m.history[0] = v;
    if (m.additive && audible && !rhythm) out = v;  // the bass drum's modulator never sounds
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
    const uint32_t p = hihat_index_;
    const uint32_t q = index;
    const uint32_t x = (((p >> 2) ^ (p >> 7)) | ((q >> 5) ^ (p >> 3)) | ((q >> 5) ^ (q >> 3))) & 1;
    cymbal_index_ = q;
    index = (x << 9) | 0x100;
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
  }
  return sum;
}

// Channel by channel, skipping resting operators. Without a mid-frame write the slots of
// different channels don't interact (rhythm aside), so the order is free.
int32_t Chip::RunChannels() {
  const bool rhythm = rhythm_.RhythmMode();
  if (rhythm) SyncNoise();
  int32_t sum = 0;
  int32_t next = 0;
  for (int ch = 0; ch < kChannels; ++ch) {
    Operator& m = ops_[OperatorIndex(ch, false)];
    Operator& c = ops_[OperatorIndex(ch, true)];
    if (rhythm && ch >= 6) {
      Materialize(m);
      Materialize(c);
      sum += RunModulator(ch);
      sum += RunCarrier(ch, next);
      continue;
    }
    if (m.lazy && c.lazy) continue;
    const uint32_t con_mask = m.additive ? 0u : ~0u;
    int32_t mv = 0;
    if (!m.lazy || (!c.lazy && con_mask)) {
      Materialize(m);
      bool audible;
      const uint32_t in = FeedbackInput(m.history, m.feedback_shift, m.feedback_on);
      mv = RunOperator(m, (m.phase >> kPhaseIndexShift) + in, audible);
      m.history[1] = m.history[0];
      m.history[0] = mv;
      sum += mv & -static_cast<int32_t>(audible & m.additive);
    }
    if (!c.lazy) {
      bool audible;
      const int32_t cv = RunOperator(
          c, (c.phase >> kPhaseIndexShift) + (static_cast<uint32_t>(mv) & con_mask), audible);
      // Quirk: the carriers of channels 6-8 land in the next output sample.
      (ch < 6 ? sum : next) += cv & -static_cast<int32_t>(audible);
      if (Resting(c)) {
        c.lazy = true;
        c.lazy_since = frame_ + 1;
      }
    }
    // A modulator rests once nothing needs its value: not its carrier, and not its own feedback
    // (a wave other than 0 is exactly 0 at rest, so feedback doesn't matter there).
    if (!m.lazy && Resting(m) && (c.lazy || !con_mask) && (!m.feedback_on || m.wave != 0)) {
      m.lazy = true;
      m.lazy_since = frame_ + 1;
    }
  }
  next_sum_ += next;
  return sum;
}

void Chip::BeginFrame() {
  const int id = detail::EnvelopeTableId((lfo_ & 1) == 0, envelope_counter_);
  step_ = tables_.envelope_step[id].data();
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

void Chip::EndFrame() {
  // Timers: timer 1 steps every 4 frames, timer 2 every 16, both in step with L.
  if (timers_[0].running || timers_[1].running || timer1_start_) {
    const auto step = [](Timer& t) {
      if (++t.count > 255) {
        t.count = t.reload;
        if (!t.masked) t.flag = true;
        return true;
      }
      return false;
    };
    Timer& t1 = timers_[0];
    bool t1_loaded = false;
    if (t1.running && (lfo_ & 3) == 3) t1_loaded = step(t1);
    if (timers_[1].running && (lfo_ & 15) == 15) step(timers_[1]);
    if (timer1_start_ && !t1.running) {
      t1.running = true;
      t1.count = t1.reload;
      t1_loaded = true;
    } else if (!timer1_start_) {
      t1.running = false;
      t1.count = 0;
    }
    if (t1_loaded && split_.CompositeSine()) csm_key_frame_ = frame_ + 2;
  }

  if ((lfo_ & 1) == 0) {  // end of a counting frame
    if (envelope_counter_ == kEnvelopeCounterMax) {
      envelope_counter_ = 0;
      envelope_carry_ = true;
    } else {
      envelope_counter_ += envelope_carry_ ? 2 : 1;
      envelope_carry_ = false;
    }
  }
  ++frame_;
  if (test_.HoldLfo()) {
    lfo_ = 0;
    tremolo_step_ = 0;
    noise_ = (1u << 23) - 1;
    noise_frame_ = frame_;
    UpdateTremolo();
  } else {
    ++lfo_;
    if (((lfo_ - 1) & 63) == 0) {
      tremolo_step_ = tremolo_step_ + 1 == kTremoloSteps ? 0 : tremolo_step_ + 1;
      UpdateTremolo();
    }
  }
}

int16_t Chip::RunFrame() {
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
  int32_t sum = next_sum_;
  next_sum_ = 0;
  // The test bits for full volume and frozen phase make resting operators matter.
  total_mask_ = test_.FullVolume() ? 0 : ~0u;
  phase_keep_ = test_.FreezePhase() ? 0 : ~0u;
  if (split_write_ || test_.FullVolume() || test_.FreezePhase()) {
    if (rhythm_.RhythmMode() || (split_write_ && split_write_->reg == reg::kRhythm)) SyncNoise();
    sum += RunSlotsInOrder(split);
  } else {
    sum += RunChannels();
  }
  split_write_ = nullptr;
  EndFrame();
  return DacOutput(sum);
}

void Chip::ClosePreamble() {
  preamble_open_ = false;
  first_sample_frame_ = kFirstRunFrame + kFramesPerPreambleWrite * preamble_writes_;
  while (frame_ < first_sample_frame_) RunFrame();
}

void Chip::Render(int16_t* out, size_t n) {
  if (preamble_open_) ClosePreamble();
  for (size_t i = 0; i < n; ++i) out[i] = RunFrame();
  samples_rendered_ += n;
}

uint8_t Chip::ReadStatus() const {
  const bool f1 = timers_[0].flag;
  const bool f2 = timers_[1].flag;
  return static_cast<uint8_t>(((f1 || f2) ? 0x80 : 0) | (f1 ? 0x40 : 0) | (f2 ? 0x20 : 0));
}

// ---------------------------------------------------------------------------------------------

Ym3812::Ym3812(unsigned writeSpacingSamples)
    : spacing_samples_(writeSpacingSamples), chip_(std::make_unique<Chip>(writeSpacingSamples)) {}
Ym3812::~Ym3812() = default;
Ym3812::Ym3812(Ym3812&&) noexcept = default;
Ym3812& Ym3812::operator=(Ym3812&&) noexcept = default;

void Ym3812::Reset() {
  chip_ = std::make_unique<Chip>(spacing_samples_);
}
void Ym3812::Write(uint8_t reg, uint8_t value) {
  chip_->Write(reg, value);
}
uint8_t Ym3812::ReadStatus() {
  return chip_->ReadStatus();
}
void Ym3812::Render(int16_t* out, size_t n) {
  chip_->Render(out, n);
}
uint64_t Ym3812::SamplesRendered() const {
  return chip_->SamplesRendered();
}
size_t Ym3812::PendingWrites() const {
  return chip_->PendingWrites();
}

}  // namespace opl
