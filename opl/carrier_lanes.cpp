/*
 * Adds one carrier's output to the running sums, two lookups a frame: phase to wave entry, then
 * wave entry to magnitude. The first call picks an AVX2 loop or a scalar one, and that choice
 * holds for the rest of the process. The AVX2 loop leaves its last frames to the scalar one, so a
 * change to the arithmetic of either must go into both. The phase travels by value: a caller
 * carries on from the returned one.
 */
#include "opl/carrier_lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OPL_CARRIER_LANES 1
#endif

namespace opl::detail {
namespace {

constexpr int kPhaseIndexShift = 9;
constexpr uint32_t kIndexMask = 1023;

template <bool kModulated>
uint32_t Plain(int32_t* sums, const int32_t* modulation, size_t frames, const uint16_t* wave,
               const int16_t* magnitude, uint32_t phase, uint32_t increment) {
  for (size_t f = 0; f < frames; ++f) {
    // Unsigned wraparound makes negative modulation work: phase index 5 with modulation -10 masks
    // to 1019.
    const uint32_t in = kModulated ? static_cast<uint32_t>(modulation[f]) : 0;
    sums[f] += magnitude[wave[((phase >> kPhaseIndexShift) + in) & kIndexMask]];
    // Overflow is harmless, since only bits 9-18 reach the index.
    phase += increment;
  }
  return phase;
}

#if OPL_CARRIER_LANES
// Eight frames at a time with AVX2's gathers; each gather reads 32 bits at a 16-bit entry, and
// the low half is the entry.
template <bool kModulated>
__attribute__((target("avx2"))) uint32_t Lanes(int32_t* sums, const int32_t* modulation,
                                               size_t frames, const uint16_t* wave,
                                               const int16_t* magnitude, uint32_t phase,
                                               uint32_t increment) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i step = _mm256_set1_epi32(static_cast<int>(8 * increment));
  const __m256i index_mask = _mm256_set1_epi32(static_cast<int>(kIndexMask));
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  const auto* wave_words = reinterpret_cast<const int*>(wave);
  const auto* magnitude_words = reinterpret_cast<const int*>(magnitude);
  // Lane k starts k increments in: with phase 0 and increment 100 the lanes hold 0, 100, ... 700,
  // and each round adds 800.
  __m256i phases =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase)),
                       _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(increment))));
  size_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    __m256i index = _mm256_srli_epi32(phases, kPhaseIndexShift);
    if constexpr (kModulated) {
      index = _mm256_add_epi32(
          index, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(modulation + f)));
    }
    index = _mm256_and_si256(index, index_mask);
    // Scale 2 steps in 16-bit entries. Index 1023 also reads entry 1024, hence the padding; the
    // mask drops that neighbour.
    const __m256i entry = _mm256_and_si256(_mm256_i32gather_epi32(wave_words, index, 2), low_half);
    const __m256i words = _mm256_i32gather_epi32(magnitude_words, entry, 2);
    // Magnitudes are signed, so shifting up and back extends the sign: 0x1234FFFF becomes -1.
    const __m256i value = _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16);
    auto* out = reinterpret_cast<__m256i*>(sums + f);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), value));
    phases = _mm256_add_epi32(phases, step);
  }
  // The loop moved only the vector copy, so `phase` catches up here. Of 20 frames, 16 ran in lanes
  // and 4 remain.
  phase += static_cast<uint32_t>(f) * increment;
  return Plain<kModulated>(sums + f, kModulated ? modulation + f : nullptr, frames - f, wave,
                           magnitude, phase, increment);
}
#endif

using StretchFn = uint32_t (*)(int32_t*, const int32_t*, size_t, const uint16_t*, const int16_t*,
                               uint32_t, uint32_t);

struct Stretches {
  StretchFn unmodulated;
  StretchFn modulated;
  bool lanes;
};

Stretches Pick() {
#if OPL_CARRIER_LANES
  // Lanes is compiled for AVX2 whatever the build targets, so it must not run unless the processor
  // has it.
  if (__builtin_cpu_supports("avx2")) return {&Lanes<false>, &Lanes<true>, true};
#endif
  return {&Plain<false>, &Plain<true>, false};
}

const Stretches& Picked() {
  static const Stretches picked = Pick();
  return picked;
}

}  // namespace

uint32_t RunCarrierStretch(int32_t* sums, const int32_t* modulation, size_t frames,
                           const uint16_t* wave, const int16_t* magnitude, uint32_t phase,
                           uint32_t increment) {
  const Stretches& s = Picked();
  // Null modulation must take the unmodulated variant, as the other one reads it every frame.
  return (modulation ? s.modulated : s.unmodulated)(sums, modulation, frames, wave, magnitude,
                                                    phase, increment);
}

uint32_t RunCarrierStretchPlain(int32_t* sums, const int32_t* modulation, size_t frames,
                                const uint16_t* wave, const int16_t* magnitude, uint32_t phase,
                                uint32_t increment) {
  return modulation ? Plain<true>(sums, modulation, frames, wave, magnitude, phase, increment)
                    : Plain<false>(sums, modulation, frames, wave, magnitude, phase, increment);
}

bool CarrierStretchHasLanes() {
  return Picked().lanes;
}

}  // namespace opl::detail
