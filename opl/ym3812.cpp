#include "opl/ym3812.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>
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
constexpr size_t kMaxBlockFrames = 64;  // a tremolo value holds for 64 frames (and 64 bits)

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
  using R = reg::Rhythm;
  a[OperatorIndex(6, false)] = R::kBassDrumKey;  // both bass drum operators
  a[OperatorIndex(6, true)] = R::kBassDrumKey;
  a[OperatorIndex(7, false)] = R::kHiHatKey;
  a[OperatorIndex(7, true)] = R::kSnareKey;
  a[OperatorIndex(8, false)] = R::kTomKey;
  a[OperatorIndex(8, true)] = R::kCymbalKey;
  return a;
}();

// The DAC's view of the sum: a 10-bit mantissa and 3-bit exponent, decoded back to 16 bits.
// Exponent 1 keeps every bit of -512..511; each further exponent drops one more low bit. The
// bits kept follow from sum / 512 alone; a table of them leaves no branch on the level.
constexpr std::array<int32_t, 128> kDacMask = [] {
  std::array<int32_t, 128> a{};
  for (int q = -64; q < 64; ++q) {
    const uint32_t magnitude = static_cast<uint32_t>(q < 0 ? ~q : q);
    a[static_cast<size_t>(q + 64)] = static_cast<int32_t>(~0u << std::bit_width(magnitude));
  }
  return a;
}();
int16_t DacOutput(int32_t sum) {
  // Quirk: past the 16-bit range the DAC word saturates at exponent 7 with mantissa 1023 or 0.
  // Exponent 7 keeps only the top 10 bits, so the largest word decodes to 511 * 64 = 32704,
  // not 32767.
  if (sum > 32767) return 32704;
  if (sum < -32768) return -32768;
  return static_cast<int16_t>(sum & kDacMask[static_cast<size_t>((sum >> 9) + 64)]);
}

// A frame with L even is a counting frame of the envelope: E moves on at its end.
constexpr bool IsCountingFrame(uint32_t lfo) {
  return (lfo & 1) == 0;
}

// E moved on by `steps` counting frames. Quirk: at E's overflow the carry is lost and added
// with the next step (0, 2, 3, ...).
inline void AdvanceEnvelopeCount(uint32_t& counter, bool& carry, uint64_t steps) {
  if (steps == 1 && !carry && counter != kEnvelopeCounterMax) {  // the common case
    ++counter;
    return;
  }
  while (steps != 0) {
    if (counter == kEnvelopeCounterMax) {
      counter = 0;
      carry = true;
      --steps;
    } else if (carry) {
      counter += 2;
      carry = false;
      --steps;
    } else {
      const uint64_t run = std::min<uint64_t>(steps, kEnvelopeCounterMax - counter);
      counter += static_cast<uint32_t>(run);
      steps -= run;
    }
  }
}

// A block's frames: each frame's step table, and which frames can step at all, by rate. Most
// frames step no operator's envelope, so the kernels run those without looking. Which rates step
// in which table comes from the step tables themselves (Tables::stepping_tables).
class BlockTiming {
 public:
  explicit BlockTiming(const Tables& tables) : tables_(tables) {}

  size_t frames = 0;
  std::array<const uint8_t*, kMaxBlockFrames> steps{};

  // Frames in which an operator at step-table column `rate` steps (or, in the event column, runs
  // its state machine). Asked again after every checked frame, so the answer is kept per rate.
  uint64_t StepFrames(uint32_t rate) const {
    const uint64_t rate_bit = uint64_t{1} << (rate % 64);
    uint64_t& known = rates_known_[rate / 64];
    if (known & rate_bit) return step_frames_[rate];
    uint64_t m = 0;
    for (size_t w = 0; w < 2; ++w) {
      for (uint64_t ids = tables_used_[w] & tables_.stepping_tables[rate][w]; ids != 0;
           ids &= ids - 1) {
        m |= frames_of_table_[64 * w + static_cast<size_t>(std::countr_zero(ids))];
      }
    }
    known |= rate_bit;
    step_frames_[rate] = m;
    return m;
  }

  // The step tables of `frames` frames from the one with LFO count `lfo` and envelope counter
  // `counter` (with `carry` pending) on.
  void Fill(size_t frame_count, uint32_t lfo, uint32_t counter, bool carry) {
    frames = frame_count;
    for (size_t f = 0; f < frame_count; ++f, ++lfo) {
      const bool counting = IsCountingFrame(lfo);
      Add(f, detail::EnvelopeTableId(counting, counter));
      if (counting) AdvanceEnvelopeCount(counter, carry, 1);
    }
  }

 private:
  void Add(size_t f, int table) {
    steps[f] = tables_.envelope_step[static_cast<size_t>(table)].data();
    const uint64_t id_bit = uint64_t{1} << (table % 64);
    uint64_t& used = tables_used_[static_cast<size_t>(table / 64)];
    if (!(used & id_bit)) {
      used |= id_bit;
      frames_of_table_[static_cast<size_t>(table)] = 0;
    }
    frames_of_table_[static_cast<size_t>(table)] |= uint64_t{1} << f;
  }

 private:
  const Tables& tables_;
  std::array<uint64_t, 2> tables_used_{};
  std::array<uint64_t, detail::kEnvelopeTables> frames_of_table_;  // valid where used
  mutable std::array<uint64_t, 2> rates_known_{};
  mutable std::array<uint64_t, detail::kRateCount + 1> step_frames_;  // valid where known
};

}  // namespace

class Chip {
 public:
  Chip(unsigned spacing, RunPath path);
  void Write(uint8_t reg, uint8_t value);
  uint8_t ReadStatus() const;
  void Render(int16_t* out, size_t n);
  uint64_t SamplesRendered() const { return samples_rendered_; }
  size_t PendingWrites() const { return write_count_; }

 private:
  struct Operator {
    // Read and updated every frame the operator runs. The accumulator keeps 19 bits on the chip;
    // here the bits above run free, as nothing reads them.
    uint32_t phase = 0;
    uint32_t increment = 0;
    const uint16_t* wave_table = nullptr;
    // The magnitude table from 8 * total attenuation on: the value is magnitude[wave entry].
    const int16_t* magnitude = nullptr;
    // Step-table column: the rate in effect, 0 while muted (steps don't apply then), or
    // kEventRate when the state machine must run this frame even without a step (a key change,
    // a phase that ends, a level to snap to 511).
    uint8_t live_rate = 0;
    bool audible = false;              // at the start of the frame, outside a key-on frame
    bool resting = true;               // release at 511 with the key off
    bool additive = false;             // CON as the modulator sees it
    std::array<int32_t, 2> history{};  // own values of the previous two frames (modulators)
    uint8_t feedback_shift = 0;        // 9 - FB
    bool feedback_on = false;
    // Envelope state.
    EnvelopeState state = kRelease;
    uint32_t level = detail::kEnvelopeMax;
    // Prepared from the registers below and the global ones.
    bool key = false;
    bool instant_attack = false;  // AR reaches r = 15
    uint32_t attenuation = 0;     // 4 * TL + KSL, envelope steps
    uint32_t tremolo_mask = 0;    // all ones with AM
    uint32_t sustain_level = 0;
    std::array<uint8_t, 4> rate{};  // step-table rate per envelope state
    // A resting operator is skipped; its phase and feedback history follow in closed form from
    // those at frame `lazy_since`.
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
  void BeginFrame();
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
  void SyncNoise();

  size_t RunBlock(int16_t* out, size_t max_frames);
  int16_t RunFrameInOrder(int split);
  int32_t RunSlotsInOrder(int split);
  int32_t RunModulator(int channel);
  int32_t RunCarrier(int channel, int32_t& next);
  int32_t RunOperator(Operator& op, uint32_t index, bool& audible);
  struct BlockBuffers;
  template <bool kAdditive, bool kFeedback>
  struct ModulatorKernel;
  template <bool kModulated>
  struct CarrierKernel;
  template <int kKind>
  struct KernelOfKind;
  template <int kKind, int... kRest, typename... Kernels>
  void RunGroupOfKinds(const int* channels, const BlockTiming& timing, BlockBuffers& buffers,
                       Kernels&... kernels);
  template <size_t kMembers>
  struct GroupRunners;
  int ModulatorKind(int channel) const;
  template <size_t kMembers>
  void RunModulatorGroup(std::array<int, kMembers> channels, const BlockTiming& timing,
                         BlockBuffers& buffers);
  void RunModulators(uint32_t channels, const BlockTiming& timing, BlockBuffers& buffers);
  void RunCarriers(uint32_t channels, const BlockTiming& timing, BlockBuffers& buffers);
  void RunRhythmBlock(const BlockTiming& timing, int32_t* sums);
  uint32_t StepEnvelope(Operator& op, const uint8_t* step);
  void Refresh(Operator& op);
  void RefreshAll();
  void MakeLazy(Operator& op, int index, uint64_t since);
  bool CanIdle() const;
  uint64_t IdleFrames(uint64_t limit) const;
  uint64_t BlockFrames(uint64_t limit) const;
  void AdvanceIdle(uint64_t frames);
  void AdvanceCounters();
  void WriteTimerControl(reg::TimerControl c);
  void CountFrames(uint64_t frames);
  // A timer counts or is about to start, so frames must pass one by one for it.
  bool TimersActive() const { return timers_[0].running || timers_[1].running || timer1_start_; }

  void PushWrite(const TimedWrite& w);
  const TimedWrite& FrontWrite() const { return writes_[write_head_]; }
  void PopWrite();

  const Tables& tables_;
  unsigned spacing_;
  bool reference_;  // every frame slot by slot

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
  uint32_t awake_channels_ = (1u << kChannels) - 1;  // channels with an operator not lazy
  int32_t next_sum_ = 0;       // carriers of channels 6-8 of this frame, for the next sample
  uint32_t hihat_index_ = 0;   // rhythm: the hi-hat's index this frame
  uint32_t cymbal_index_ = 0;  // rhythm: the cymbal's index, kept from frame to frame
  std::array<int32_t, kChannels> mod_value_{};
  const TimedWrite* split_write_ = nullptr;

  std::array<Operator, kOperators> ops_{};
};

Chip::Chip(unsigned spacing, RunPath path)
    : tables_(GetTables()),
      spacing_(std::max(1u, spacing)),
      reference_(path == RunPath::kReference) {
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
      // Wave data is kept only while wave select is enabled at the moment it is seen.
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
  const bool rhythm_key = rhythm_.RhythmMode() && rhythm_.Keys(kRhythmKeyMask[index]);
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
  const bool key_change = op.state == kRelease ? op.key : !op.key;
  const bool event = key_change || (op.state == kAttack && op.level == 0) ||
                     (op.state == kDecay && (op.level >> 4) == op.sustain_level) ||
                     (off && op.level != detail::kEnvelopeMax);
  op.audible = !off;
  op.resting = op.state == kRelease && op.level == detail::kEnvelopeMax && !op.key;
  op.live_rate = event ? detail::kEventRate : off ? 0 : op.rate[op.state];
  const uint32_t total = std::min(
      detail::kEnvelopeMax, op.level + op.attenuation + (tremolo_attenuation_ & op.tremolo_mask));
  op.magnitude = tables_.magnitude.data() + (test_.FullVolume() ? 0 : total << 3);
}

void Chip::RefreshAll() {
  for (Operator& op : ops_) Refresh(op);
}

void Chip::PrepareAll() {
  for (int i = 0; i < kOperators; ++i) Prepare(ops_[i], i);
}

void Chip::UpdateTremolo() {
  const uint32_t k = tremolo_step_;
  const uint32_t v = k <= kTremoloPeak ? k : kTremoloSteps - k;
  const uint32_t attenuation = rhythm_.DeepTremolo() ? v >> 2 : v >> 4;
  if (attenuation == tremolo_attenuation_) return;
  tremolo_attenuation_ = attenuation;
  for (Operator& op : ops_) {
    if (op.tremolo_mask) Refresh(op);
  }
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

// ---------------------------------------------------------------------------------------------
// One frame: 18 slots.

// What StepEnvelope reports about the frame.
constexpr uint32_t kSounds = 1;      // the operator adds to the mix
constexpr uint32_t kKeyOnFrame = 2;  // the accumulator restarts from 0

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

// The envelope's state machine, decided from the level at the start of the frame.
[[gnu::noinline]] uint32_t Chip::StepEnvelope(Operator& op, const uint8_t* step) {
  const uint32_t level = op.level;
  if (op.state == kRelease && op.key) {  // the key-on frame: never muted
    op.state = kAttack;
    op.level = op.instant_attack ? 0 : level;
    Refresh(op);
    return kSounds | kKeyOnFrame;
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
    return 0;
  }
  const uint32_t size = step[op.rate[op.state]];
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
  return kSounds;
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
    if (ch == 7) {  // hi-hat: phase bits of itself and the cymbal (last frame's), and noise
      const uint32_t x = RhythmPhaseBit(index, cymbal_index_);
      const uint32_t noise = (noise_ >> 9) & 1;  // noise bit 22 at slot position 13
      hihat_index_ = index;
      index = (x << 9) | ((noise ^ x) ? kHiHatNoiseIndex : kHiHatIndex);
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

void Chip::MakeLazy(Operator& op, int index, uint64_t since) {
  op.lazy = true;
  op.lazy_since = since;
  const int ch = ChannelOf(index);
  if (ops_[OperatorIndex(ch, false)].lazy && ops_[OperatorIndex(ch, true)].lazy) {
    awake_channels_ &= ~(1u << ch);
  }
}

// Outside rhythm mode a block runs in two passes: every running modulator over all frames,
// keeping its values, then every running carrier. Each kernel keeps one operator's state in
// locals; nothing but the operator's own envelope changes inside a block.
struct Chip::BlockBuffers {
  int32_t* sums;  // sums[f] is sample f; the carriers of channels 6-8 add to sums[f + 1]
  std::array<std::array<int32_t, kMaxBlockFrames>, kChannels> mod_values;
};

template <bool kAdditive, bool kFeedback>
struct Chip::ModulatorKernel {
  ModulatorKernel(Chip& chip, int ch, BlockBuffers& buffers)
      : chip_(chip),
        op_(chip.ops_[OperatorIndex(ch, false)]),
        sums_(buffers.sums),
        values_(buffers.mod_values[ch].data()),
        wave_(op_.wave_table),
        increment_(op_.increment),
        feedback_shift_(op_.feedback_shift),
        phase_(op_.phase),
        h0_(op_.history[0]),
        h1_(op_.history[1]),
        magnitude_(op_.magnitude),
        rate_(op_.live_rate),
        audible_(-static_cast<int32_t>(op_.audible)) {}
  ~ModulatorKernel() {
    op_.phase = phase_;
    op_.history[0] = h0_;
    op_.history[1] = h1_;
  }

  uint64_t StepFrames(const BlockTiming& t) const { return t.StepFrames(rate_); }

  template <bool kChecked>
  [[gnu::always_inline]] void Frame(size_t f, const BlockTiming& t) {
    const uint32_t in = kFeedback ? static_cast<uint32_t>((h0_ + h1_) >> feedback_shift_) : 0;
    const int32_t v = magnitude_[wave_[((phase_ >> kPhaseIndexShift) + in) & kIndexMask]];
    int32_t audible = audible_;
    assert(kChecked || t.steps[f][rate_] == 0);
    if (kChecked && t.steps[f][rate_]) {
      const uint32_t flags = chip_.StepEnvelope(op_, t.steps[f]);
      audible = -static_cast<int32_t>(flags & kSounds);
      if (flags & kKeyOnFrame) phase_ = 0;
      magnitude_ = op_.magnitude;
      rate_ = op_.live_rate;
      audible_ = -static_cast<int32_t>(op_.audible);
    }
    phase_ += increment_;
    h1_ = h0_;
    h0_ = v;
    if constexpr (kAdditive) {
      sums_[f] += v & audible;
    } else {
      values_[f] = v;  // for the carrier
    }
  }

  // Frames [begin, end), in which the envelope doesn't step.
  void Stretch(size_t begin, size_t end, const BlockTiming& t) {
#pragma GCC unroll 4
    for (size_t f = begin; f < end; ++f) Frame<false>(f, t);
  }

  Chip& chip_;
  Operator& op_;
  int32_t* const sums_;
  int32_t* const values_;
  const uint16_t* const wave_;
  const uint32_t increment_;
  const uint32_t feedback_shift_;
  uint32_t phase_;
  int32_t h0_;
  int32_t h1_;
  const int16_t* magnitude_;
  uint32_t rate_;
  int32_t audible_;
};

template <bool kModulated>
struct Chip::CarrierKernel {
  CarrierKernel(Chip& chip, int ch, BlockBuffers& buffers)
      : chip_(chip),
        op_(chip.ops_[OperatorIndex(ch, true)]),
        sums_(buffers.sums + (ch >= 6 ? 1 : 0)),  // Quirk: carriers 6-8 land in the next sample.
        values_(buffers.mod_values[ch].data()),
        wave_(op_.wave_table),
        increment_(op_.increment),
        phase_(op_.phase),
        magnitude_(op_.magnitude),
        rate_(op_.live_rate),
        audible_(-static_cast<int32_t>(op_.audible)) {}
  ~CarrierKernel() { op_.phase = phase_; }

  uint64_t StepFrames(const BlockTiming& t) const { return t.StepFrames(rate_); }

  template <bool kChecked>
  [[gnu::always_inline]] void Frame(size_t f, const BlockTiming& t) {
    const uint32_t in = kModulated ? static_cast<uint32_t>(values_[f]) : 0;
    const int32_t v = magnitude_[wave_[((phase_ >> kPhaseIndexShift) + in) & kIndexMask]];
    int32_t audible = audible_;
    assert(kChecked || t.steps[f][rate_] == 0);
    if (kChecked && t.steps[f][rate_]) {
      const uint32_t flags = chip_.StepEnvelope(op_, t.steps[f]);
      audible = -static_cast<int32_t>(flags & kSounds);
      if (flags & kKeyOnFrame) phase_ = 0;
      magnitude_ = op_.magnitude;
      rate_ = op_.live_rate;
      audible_ = -static_cast<int32_t>(op_.audible);
    }
    phase_ += increment_;
    sums_[f] += v & audible;
  }

  // Frames [begin, end), in which the envelope doesn't step: a muted carrier only turns.
  void Stretch(size_t begin, size_t end, const BlockTiming&) {
    if (!audible_) {
      phase_ += static_cast<uint32_t>(end - begin) * increment_;
      return;
    }
#pragma GCC unroll 4
    for (size_t f = begin; f < end; ++f) {
      const uint32_t in = kModulated ? static_cast<uint32_t>(values_[f]) : 0;
      sums_[f] += magnitude_[wave_[((phase_ >> kPhaseIndexShift) + in) & kIndexMask]];
      phase_ += increment_;
    }
  }

  Chip& chip_;
  Operator& op_;
  int32_t* const sums_;
  const int32_t* const values_;
  const uint16_t* const wave_;
  const uint32_t increment_;
  uint32_t phase_;
  const int16_t* magnitude_;
  uint32_t rate_;
  int32_t audible_;
};

// Kernel kinds: 0-3 modulators (2 for additive, plus 1 with feedback), 4-5 carriers (4 when
// modulated).
template <int kKind>
struct Chip::KernelOfKind {
  using Type = std::conditional_t<(kKind < 4), ModulatorKernel<(kKind & 2) != 0, (kKind & 1) != 0>,
                                  CarrierKernel<kKind == 4>>;
};

// Runs frames [0, t.frames): the envelopes are checked only in the frames `step_frames()` names
// (asked again after each checked frame, as rates change), through `checked(f)`; the frames in
// between go to `stretch(begin, end)` in runs.
template <typename StepFramesFn, typename StretchFn, typename CheckedFn>
[[gnu::always_inline]] inline void RunFrames(const BlockTiming& t, StepFramesFn step_frames,
                                             StretchFn stretch, CheckedFn checked) {
  const uint64_t in_block = t.frames == 64 ? ~uint64_t{0} : (uint64_t{1} << t.frames) - 1;
  uint64_t pending = step_frames() & in_block;
  size_t f = 0;
  for (;;) {
    const size_t stop = pending ? static_cast<size_t>(std::countr_zero(pending)) : t.frames;
    if (f < stop) stretch(f, stop);
    f = stop;
    if (f >= t.frames) return;
    checked(f);
    if (++f >= t.frames) return;
    pending = step_frames() & in_block & (~uint64_t{0} << f);
  }
}

// Operators run side by side, so that one's feedback loop overlaps the others': the loops are
// long chains of table reads. A kernel alone runs its stretches its own way.
template <typename... Kernels>
[[gnu::always_inline]] inline void RunKernels(const BlockTiming& t, Kernels&... k) {
  RunFrames(
      t, [&] { return (k.StepFrames(t) | ...); },
      [&](size_t begin, size_t end) {
        if constexpr (sizeof...(Kernels) == 1) {
          (k.Stretch(begin, end, t), ...);
        } else {
#pragma GCC unroll 2
          for (size_t f = begin; f < end; ++f) (k.template Frame<false>(f, t), ...);
        }
      },
      [&](size_t f) { (k.template Frame<true>(f, t), ...); });
}

// One kernel of kind kKind for channels[0], then those of kRest for the channels after it; the
// kernels write their state back as they go out of scope.
template <int kKind, int... kRest, typename... Kernels>
void Chip::RunGroupOfKinds(const int* channels, const BlockTiming& t, BlockBuffers& buffers,
                           Kernels&... kernels) {
  typename KernelOfKind<kKind>::Type kernel(*this, channels[0], buffers);
  if constexpr (sizeof...(kRest) == 0) {
    RunKernels(t, kernels..., kernel);
  } else {
    RunGroupOfKinds<kRest...>(channels + 1, t, buffers, kernels..., kernel);
  }
}

// Modulator kernel kind: 1 with feedback, plus 2 when additive.
int Chip::ModulatorKind(int ch) const {
  const Operator& m = ops_[OperatorIndex(ch, false)];
  return (m.additive ? 2 : 0) + (m.feedback_on ? 1 : 0);
}

// The runner of each group of kMembers modulator kinds in falling order, by the kinds as the
// digits of a number in base 4 (the first the highest).
template <size_t kMembers>
struct Chip::GroupRunners {
  using Runner = void (Chip::*)(const int*, const BlockTiming&, BlockBuffers&);
  static constexpr size_t kCodes = size_t{1} << (2 * kMembers);
  static constexpr int Digit(size_t code, size_t member) {
    return static_cast<int>(code >> (2 * (kMembers - 1 - member)) & 3);
  }
  template <size_t kCode, size_t... kM>
  static constexpr Runner For(std::index_sequence<kM...>) {
    constexpr std::array<int, kMembers> kinds = {Digit(kCode, kM)...};
    if constexpr (std::is_sorted(kinds.rbegin(), kinds.rend())) {
      return &Chip::RunGroupOfKinds<Digit(kCode, kM)...>;
    } else {
      return nullptr;
    }
  }
  static constexpr auto kTable = []<size_t... kCode>(std::index_sequence<kCode...>) {
    return std::array<Runner, kCodes>{For<kCode>(std::make_index_sequence<kMembers>{})...};
  }
  (std::make_index_sequence<kCodes>{});
};

// A group of modulators, put in falling order of kind (which operator runs where does not
// matter: each keeps its own values, and additive ones only add to the sums).
template <size_t kMembers>
void Chip::RunModulatorGroup(std::array<int, kMembers> channels, const BlockTiming& t,
                             BlockBuffers& buffers) {
  std::array<std::pair<int, int>, kMembers> by_kind{};
  for (size_t i = 0; i < kMembers; ++i) by_kind[i] = {ModulatorKind(channels[i]), channels[i]};
  std::sort(by_kind.begin(), by_kind.end(), std::greater<>());
  size_t code = 0;
  for (size_t i = 0; i < kMembers; ++i) {
    code = 4 * code + static_cast<size_t>(by_kind[i].first);
    channels[i] = by_kind[i].second;
  }
  (this->*GroupRunners<kMembers>::kTable[code])(channels.data(), t, buffers);
}

// The running modulators of `channels`. Those with feedback run three or two at a time, so that
// their feedback loops overlap; what is left of them runs beside modulators without feedback,
// which have no loop through them and otherwise run alone.
void Chip::RunModulators(uint32_t channels, const BlockTiming& t, BlockBuffers& buffers) {
  std::array<int, kChannels> looped{};
  std::array<int, kChannels> open{};
  size_t n = 0;
  size_t n_open = 0;
  for (uint32_t rest = channels; rest != 0; rest &= rest - 1) {
    const int b = std::countr_zero(rest);
    const Operator& m = ops_[OperatorIndex(b, false)];
    if (m.lazy) continue;
    if (m.feedback_on) {
      looped[n++] = b;
    } else {
      open[n_open++] = b;
    }
  }
  size_t i = 0;
  size_t j = 0;
  if (n == 4 && n_open == 0) {
    RunModulatorGroup<2>({looped[0], looped[1]}, t, buffers);
    RunModulatorGroup<2>({looped[2], looped[3]}, t, buffers);
    return;
  }
  for (; n - i >= 3; i += 3)
    RunModulatorGroup<3>({looped[i], looped[i + 1], looped[i + 2]}, t, buffers);
  if (n - i == 2) {
    if (n_open > 0) {
      RunModulatorGroup<3>({looped[i], looped[i + 1], open[j++]}, t, buffers);
    } else {
      RunModulatorGroup<2>({looped[i], looped[i + 1]}, t, buffers);
    }
  } else if (n - i == 1) {
    if (n_open >= 2) {
      RunModulatorGroup<3>({looped[i], open[j], open[j + 1]}, t, buffers);
      j += 2;
    } else if (n_open == 1) {
      RunModulatorGroup<2>({looped[i], open[j++]}, t, buffers);
    } else {
      RunModulatorGroup<1>({looped[i]}, t, buffers);
    }
  }
  for (; j < n_open; ++j) RunModulatorGroup<1>({open[j]}, t, buffers);
}

// The running carriers of `channels`, one at a time (no loop runs through a carrier, so one
// alone keeps the processor busy); a modulated one reads its modulator's values (the modulator
// runs whenever its carrier needs them).
void Chip::RunCarriers(uint32_t channels, const BlockTiming& t, BlockBuffers& buffers) {
  for (uint32_t rest = channels; rest != 0; rest &= rest - 1) {
    const int ch = std::countr_zero(rest);
    if (ops_[OperatorIndex(ch, true)].lazy) continue;
    if (ops_[OperatorIndex(ch, false)].additive) {
      RunGroupOfKinds<5>(&ch, t, buffers);
    } else {
      RunGroupOfKinds<4>(&ch, t, buffers);
    }
  }
}

void Chip::RunRhythmBlock(const BlockTiming& t, int32_t* sums) {
  const size_t frames = t.frames;
  const uint64_t start = frame_ - frames;
  for (size_t f = 0; f < frames; ++f) {
    if (f != 0) {
      noise_ = detail::NoiseAfterFrames(noise_, 1);
      noise_frame_ = start + f;
    }
    step_ = t.steps[f];
    for (int ch = 6; ch < kChannels; ++ch) {
      sums[f] += RunModulator(ch);
      sums[f] += RunCarrier(ch, sums[f + 1]);
    }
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

// 04h: flag reset, masks and the start bits.
void Chip::WriteTimerControl(reg::TimerControl c) {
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
}

// The end of a frame for everything outside the slots: timers, envelope counter, L.
void Chip::AdvanceCounters() {
  // Timers: timer 1 steps every 4 frames, timer 2 every 16, both in step with L.
  if (TimersActive()) {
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
  if (test_.HoldLfo()) {
    if (IsCountingFrame(lfo_)) {
      AdvanceEnvelopeCount(envelope_counter_, envelope_carry_, 1);
    }
    ++frame_;
    lfo_ = 0;
    tremolo_step_ = 0;
    noise_ = (1u << 23) - 1;
    noise_frame_ = frame_;
  } else {
    CountFrames(1);
  }
}

// The end of `frames` frames for what every frame moves: E after each counting frame (L even),
// L, and the tremolo, one step along its triangle each time L reaches 64k + 1.
void Chip::CountFrames(uint64_t frames) {
  if (frames == 0) return;
  const uint64_t counting = IsCountingFrame(lfo_) ? (frames + 1) / 2 : frames / 2;
  AdvanceEnvelopeCount(envelope_counter_, envelope_carry_, counting);
  // The frames end at L = lfo_ + 1 ... lfo_ + frames; the first of them at 64k + 1 is `first`.
  const uint64_t first = (64 - (lfo_ & 63)) & 63;
  if (frames > first) {
    const uint64_t steps = (frames - 1 - first) / 64 + 1;
    tremolo_step_ = static_cast<uint32_t>((tremolo_step_ + steps) % kTremoloSteps);
  }
  lfo_ += static_cast<uint32_t>(frames);
  frame_ += frames;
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
  for (size_t f = 0; f < frames; ++f) out[f] = DacOutput(sums[f]);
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

uint8_t Chip::ReadStatus() const {
  const bool f1 = timers_[0].flag;
  const bool f2 = timers_[1].flag;
  return static_cast<uint8_t>(((f1 || f2) ? reg::kStatusIrq : 0) | (f1 ? reg::kStatusTimer1 : 0) |
                              (f2 ? reg::kStatusTimer2 : 0));
}

// ---------------------------------------------------------------------------------------------

Ym3812::Ym3812(unsigned writeSpacingSamples, RunPath path)
    : spacing_samples_(writeSpacingSamples),
      path_(path),
      chip_(std::make_unique<Chip>(writeSpacingSamples, path)) {}
Ym3812::~Ym3812() = default;
Ym3812::Ym3812(Ym3812&&) noexcept = default;
Ym3812& Ym3812::operator=(Ym3812&&) noexcept = default;

void Ym3812::Reset() {
  chip_ = std::make_unique<Chip>(spacing_samples_, path_);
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
