// Kernels: one operator over a block of frames, with its state in locals, one to three side by
// side.
#include "opl/chip.h"

#include <functional>
#include <type_traits>
#include <utility>

#include "opl/block.h"

namespace opl::detail {

// What a kernel keeps of its operator's envelope. The state machine runs only in checked frames;
// in the others the envelope cannot change.
struct Chip::KernelEnvelope {
  KernelEnvelope(Chip& chip, Operator& op)
      : chip_(chip),
        op_(op),
        magnitude_(op.magnitude),
        rate_(op.live_rate),
        audible_(-static_cast<int32_t>(op.audible)) {}

  uint64_t StepFrames(const BlockTiming& t) const { return t.StepFrames(rate_); }

  // Frame f's mask for the operator's share of the mix (all ones or 0). A key-on frame restarts
  // `phase` from 0.
  template <bool kChecked>
  [[gnu::always_inline]] int32_t Step(size_t f, const BlockTiming& t, uint32_t& phase) {
    assert(kChecked || t.steps[f][rate_] == 0);
    if (!kChecked || !t.steps[f][rate_]) return audible_;
    const uint32_t flags = chip_.StepEnvelope(op_, t.steps[f]);
    if (flags & kKeyOnFrame) phase = 0;
    magnitude_ = op_.magnitude;
    rate_ = op_.live_rate;
    audible_ = -static_cast<int32_t>(op_.audible);
    return -static_cast<int32_t>(flags & kSounds);
  }

  Chip& chip_;
  Operator& op_;
  const int16_t* magnitude_;
  uint32_t rate_;
  int32_t audible_;
};

template <bool kAdditive, bool kFeedback>
struct Chip::ModulatorKernel : KernelEnvelope {
  ModulatorKernel(Chip& chip, int ch, BlockBuffers& buffers)
      : KernelEnvelope(chip, chip.ops_[OperatorIndex(ch, false)]),
        sums_(buffers.sums),
        values_(buffers.mod_values[ch].data()),
        wave_(op_.wave_table),
        increment_(op_.increment),
        feedback_shift_(op_.feedback_shift),
        phase_(op_.phase),
        h0_(op_.history[0]),
        h1_(op_.history[1]) {}
  ~ModulatorKernel() {
    op_.phase = phase_;
    op_.history[0] = h0_;
    op_.history[1] = h1_;
  }

  template <bool kChecked>
  [[gnu::always_inline]] void Frame(size_t f, const BlockTiming& t) {
    const uint32_t in = kFeedback ? static_cast<uint32_t>((h0_ + h1_) >> feedback_shift_) : 0;
    const int32_t v = magnitude_[wave_[((phase_ >> kPhaseIndexShift) + in) & kIndexMask]];
    const int32_t audible = Step<kChecked>(f, t, phase_);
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

  int32_t* const sums_;
  int32_t* const values_;
  const uint16_t* const wave_;
  const uint32_t increment_;
  const uint32_t feedback_shift_;
  uint32_t phase_;
  int32_t h0_;
  int32_t h1_;
};

template <bool kModulated>
struct Chip::CarrierKernel : KernelEnvelope {
  CarrierKernel(Chip& chip, int ch, BlockBuffers& buffers)
      : KernelEnvelope(chip, chip.ops_[OperatorIndex(ch, true)]),
        sums_(buffers.sums + (ch >= 6 ? 1 : 0)),  // Quirk: carriers 6-8 land in the next sample.
        values_(buffers.mod_values[ch].data()),
        wave_(op_.wave_table),
        increment_(op_.increment),
        phase_(op_.phase) {}
  ~CarrierKernel() { op_.phase = phase_; }

  template <bool kChecked>
  [[gnu::always_inline]] void Frame(size_t f, const BlockTiming& t) {
    const uint32_t in = kModulated ? static_cast<uint32_t>(values_[f]) : 0;
    const int32_t v = magnitude_[wave_[((phase_ >> kPhaseIndexShift) + in) & kIndexMask]];
    const int32_t audible = Step<kChecked>(f, t, phase_);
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

  int32_t* const sums_;
  const int32_t* const values_;
  const uint16_t* const wave_;
  const uint32_t increment_;
  uint32_t phase_;
};

// Kernel kinds: 0-3 modulators (2 for additive, plus 1 with feedback), 4-5 carriers (4 when
// modulated).
template <int kKind>
struct Chip::KernelOfKind {
  using Type = std::conditional_t<(kKind < 4), ModulatorKernel<(kKind & 2) != 0, (kKind & 1) != 0>,
                                  CarrierKernel<kKind == 4>>;
};

// Runs frames [0, t.frames) of operators side by side, so that one's feedback loop overlaps the
// others': the loops are long chains of table reads. The envelopes are checked only in the frames
// the kernels' StepFrames name (asked again after each checked frame, as rates change); the
// frames in between run unchecked, a kernel alone its own way.
template <typename... Kernels>
[[gnu::always_inline]] inline void RunKernels(const BlockTiming& t, Kernels&... k) {
  const uint64_t in_block = t.frames == 64 ? ~uint64_t{0} : (uint64_t{1} << t.frames) - 1;
  uint64_t pending = (k.StepFrames(t) | ...) & in_block;
  size_t f = 0;
  for (;;) {
    const size_t stop = pending ? static_cast<size_t>(std::countr_zero(pending)) : t.frames;
    if constexpr (sizeof...(Kernels) == 1) {
      if (f < stop) (k.Stretch(f, stop, t), ...);
    } else {
#pragma GCC unroll 2
      for (size_t g = f; g < stop; ++g) (k.template Frame<false>(g, t), ...);
    }
    f = stop;
    if (f >= t.frames) return;
    (k.template Frame<true>(f, t), ...);
    if (++f >= t.frames) return;
    pending = (k.StepFrames(t) | ...) & in_block & (~uint64_t{0} << f);
  }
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
  assert(GroupRunners<kMembers>::kTable[code] != nullptr);  // kinds in falling order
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

}  // namespace opl::detail
