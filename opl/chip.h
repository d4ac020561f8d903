// The chip's state and the routines that run it, shared by the files that make up the emulator:
// writes and their timing (bus.cpp), envelopes (envelope.cpp), phases and waves (phase.cpp),
// counters, timers and status (counters.cpp), one frame slot by slot (frame.cpp), blocks of
// frames (blocks.cpp) and the kernels that run an operator over a block (kernels.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "opl/dac.h"
#include "opl/registers.h"
#include "opl/tables.h"
#include "opl/ym3812.h"

namespace opl::detail {

inline constexpr int kChannels = 9;
inline constexpr int kOperators = 18;
inline constexpr int kPhaseIndexShift = 9;  // its top 10 bits index the waveform
inline constexpr uint32_t kIndexMask = 1023;
inline constexpr uint32_t kEnvelopeCounterMax = (1u << 18) - 1;
inline constexpr uint32_t kTremoloSteps = 210;  // triangle 0..105..1, 64 frames a value
inline constexpr size_t kMaxBlockFrames = 64;   // a tremolo value holds for 64 frames (and 64 bits)

// Power-on: 4 frames held in reset, then 1 idle frame; preamble write k goes in at slot 5's time
// of frame 5 + 2k.
inline constexpr uint64_t kFirstRunFrame = 4;
inline constexpr uint64_t kFramesPerPreambleWrite = 2;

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
// The slot's place in the chip's order: mods ch 0-2, cars ch 0-2, mods ch 3-5, ...
constexpr int PositionOf(int op) {
  const int ch = ChannelOf(op);
  return 6 * (ch / 3) + (IsCarrier(op) ? 3 : 0) + ch % 3;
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

// What StepEnvelope reports about the frame.
inline constexpr uint32_t kSounds = 1;      // the operator adds to the mix
inline constexpr uint32_t kKeyOnFrame = 2;  // the accumulator restarts from 0

struct ChannelLatency;
class BlockTiming;
struct BlockBuffers;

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
  struct KernelEnvelope;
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

}  // namespace opl::detail
