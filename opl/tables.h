// Lookup tables of the YM3812, computed once from their formulas at start-up.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace opl::detail {

inline constexpr uint32_t kEnvelopeMax = 511;      // 9-bit envelope level, 0.1875 dB a step
inline constexpr uint32_t kAttenuationMax = 4095;  // log-domain input of the exponent table

// A wave table entry: the log-sine attenuation, plus kNegative in wave 0's negative half, where
// the output is the complement (-x - 1). It indexes the magnitude table from the operator's
// envelope offset, so an operator's value is magnitude[8 * total + entry].
inline constexpr uint16_t kNegative = 8192;
// Where a wave is exactly 0: an attenuation so large that no envelope brings it back.
inline constexpr uint16_t kSilentEntry = kAttenuationMax;
// Attenuations 0 up to the largest entry plus 8 * 511, then the same complemented.
inline constexpr size_t kMagnitudeEntries = 2 * kNegative;

// Envelope step sizes differ per frame; these identify the frame's table (see EnvelopeTableId).
inline constexpr int kEnvelopeTrailingZeroCodes =
    14;  // 0-12 trailing zeros, 13: none (E % 8192 == 0)
inline constexpr int kEnvelopeTables = 2 * kEnvelopeTrailingZeroCodes * 4;
inline constexpr int kRateCount = 64;  // 4 * r + l
// One more column, never 0: "this operator's envelope needs its state machine this frame".
inline constexpr int kEventRate = kRateCount;

struct Tables {
  std::array<uint16_t, 256> log_sine;  // quarter sine, -log2 in 1/256 units
  std::array<uint16_t, 256> exponent;  // 2^x over one octave, 1024-2042
  // (2 * exponent[a % 256]) >> (a / 256): an operator's magnitude for total attenuation a, 0 from
  // 3072 on; from kNegative on the complements. No clamp is needed.
  std::array<int16_t, kMagnitudeEntries> magnitude;
  std::array<std::array<uint16_t, 1024>, 4> wave;  // per waveform, by 10-bit phase index
  // Step size (0, 1, 2 or 4) by table id and by rate 4 * r + l; rate 0 never steps.
  std::array<std::array<uint8_t, kRateCount + 1>, kEnvelopeTables> envelope_step;
  // By rate column: the set of table ids in which it steps, read off envelope_step (bit id % 64
  // of word id / 64), so that blocks of frames find their stepping frames without a rule of
  // their own.
  std::array<std::array<uint64_t, 2>, kRateCount + 1> stepping_tables;
  // The noise register advanced by one frame (18 steps) is linear in the register's bits:
  // XOR of these per-byte images.
  std::array<std::array<uint32_t, 256>, 3> noise_frame;
  // Image of each bit after 2^k frames, to jump the noise register ahead.
  std::array<std::array<uint32_t, 23>, 64> noise_jump;
};

const Tables& GetTables();

// Which envelope_step table applies to a frame with envelope counter `counter`. Inline, as
// blocks ask it twice every other frame.
// A non-counting frame's steps depend on E mod 4 alone, so its tables all go by trailing-zero
// code 0 (the others hold the same and are never picked).
inline int EnvelopeTableId(bool counting_frame, uint32_t counter) {
  const int c = static_cast<int>(counter & 3);
  if (!counting_frame) return c;
  const uint32_t low = counter & 8191;
  const int tz = low == 0 ? kEnvelopeTrailingZeroCodes - 1 : std::countr_zero(low);
  return (kEnvelopeTrailingZeroCodes + tz) * 4 + c;
}

static_assert(kEnvelopeTables <= 128, "stepping_tables holds two words of table ids");

// The noise register `frames` frames later (never all 0).
uint32_t NoiseAfterFrames(uint32_t noise, uint64_t frames);

// One step of the 23-bit noise register: shift up, new bit 0 = bit 22 XOR bit 8 (1 from all 0).
uint32_t NoiseStep(uint32_t noise);

}  // namespace opl::detail
