/*
 * Builds the emulator's lookup tables on the first GetTables call, and advances the noise register
 * by single steps or by whole frames. Build works in order of dependence: magnitude reads
 * exponent, the waves read log_sine, stepping_tables is read off envelope_step, and the noise
 * tables start from NoiseStep run on single bits. NoiseAfterFrames then needs only XORs of those
 * stored images.
 */
#include "opl/tables.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace opl::detail {
namespace {

constexpr uint32_t kNoiseMask = (1u << 23) - 1;
constexpr int kSlotsPerFrame = 18;

uint8_t StepSize(int rate, bool counting, int trailing_zeros, uint32_t counter_low) {
  const int r = rate / 4;
  const int l = rate % 4;
  if (rate == 0) return 0;
  if (r <= 11) {
    // Code 13 must be turned away here, or the last term below would match it for odd l at r = 0.
    if (!counting || trailing_zeros >= 13) return 0;
    const int t = trailing_zeros;
    // Rate 42 has r = 10 and l = 2, so it steps at 1 trailing zero (a quarter of counter values)
    // and at 2 (an eighth).
    const bool step = t == 11 - r || (l >= 2 && t == 12 - r) || ((l & 1) && t == 13 - r);
    return step ? 1 : 0;
  }
  const uint32_t c = counter_low;
  const bool h = (l == 1 && c == 0) || (l == 2 && (c == 0 || c == 2)) || (l == 3 && c != 3);
  switch (r) {
    case 12:
      return (counting || h) ? 1 : 0;
    case 13:
      return h ? 2 : 1;
    case 14:
      return h ? 4 : 2;
    default:
      return 4;
  }
}

Tables Build() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    // The half-step offset keeps the sine above 0 and its logarithm finite; the largest entry, at
    // i = 0, is 2137.
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    t.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    t.exponent[i] = static_cast<uint16_t>(std::lround(1024.0 * std::exp2((255 - i) / 256.0)));
  }
  // 4095 + 8 * 511 = 8183, so attenuation alone never runs into the complemented half.
  static_assert(kAttenuationMax + 8 * kEnvelopeMax < kNegative);
  for (uint32_t a = 0; a < kNegative; ++a) {
    const uint32_t octave = a >> 8;
    // Doubled exponents reach 4084, below 2^12, so from octave 12 on nothing is left.
    const int m = octave >= 12 ? 0 : (2 * t.exponent[a & 255]) >> octave;
    t.magnitude[a] = static_cast<int16_t>(m);
    t.magnitude[kNegative + a] = static_cast<int16_t>(~m);
  }
  for (uint32_t index = 0; index < 1024; ++index) {
    const bool second_half = index & 0x200;
    const bool mirrored = index & 0x100;
    const uint32_t x = mirrored ? 255 - (index & 255) : index & 255;
    const uint16_t ls = t.log_sine[x];
    t.wave[0][index] = second_half ? static_cast<uint16_t>(ls + kNegative) : ls;
    // kSilentEntry points into the plain half of magnitude and so reads 0, where a complemented 0
    // would read -1.
    t.wave[1][index] = second_half ? kSilentEntry : ls;
    t.wave[2][index] = ls;
    t.wave[3][index] = mirrored ? kSilentEntry : ls;
  }
  for (int counting = 0; counting < 2; ++counting) {
    for (int tz = 0; tz < kEnvelopeTrailingZeroCodes; ++tz) {
      for (uint32_t c = 0; c < 4; ++c) {
        auto& row = t.envelope_step[(counting * kEnvelopeTrailingZeroCodes + tz) * 4 + c];
        for (int rate = 0; rate < kRateCount; ++rate) row[rate] = StepSize(rate, counting, tz, c);
        row[kEventRate] = 1;
      }
    }
  }
  for (int id = 0; id < kEnvelopeTables; ++id) {
    // The bound takes in the kEventRate column too, whose bits end up set for every table id.
    for (int rate = 0; rate <= kRateCount; ++rate) {
      if (t.envelope_step[id][rate] != 0)
        t.stepping_tables[rate][id / 64] |= uint64_t{1} << (id % 64);
    }
  }
  // Image of each single bit after one frame; valid because the register is never 0 again
  // after its first step, so its rule for the all-zero register never applies again.
  std::array<uint32_t, 23> image{};
  for (int b = 0; b < 23; ++b) {
    uint32_t n = 1u << b;
    // NoiseAfterFrames cannot be used here: it calls GetTables, whose static is still being
    // initialised.
    for (int s = 0; s < kSlotsPerFrame; ++s) n = NoiseStep(n);
    image[b] = n;
  }
  for (int byte = 0; byte < 3; ++byte) {
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t out = 0;
      for (int b = 0; b < 8; ++b) {
        const int bit = byte * 8 + b;
        if (bit < 23 && (v >> b & 1)) out ^= image[bit];
      }
      t.noise_frame[byte][v] = out;
    }
  }
  t.noise_jump[0] = image;
  for (size_t k = 1; k < t.noise_jump.size(); ++k) {
    for (size_t b = 0; b < 23; ++b) {
      uint32_t out = 0;
      // Applying the 2^(k-1)-frame jump to its own image of bit b doubles the distance to 2^k
      // frames.
      const uint32_t half = t.noise_jump[k - 1][b];
      for (size_t c = 0; c < 23; ++c) {
        if (half >> c & 1) out ^= t.noise_jump[k - 1][c];
      }
      t.noise_jump[k][b] = out;
    }
  }
  return t;
}

}  // namespace

const Tables& GetTables() {
  static const Tables tables = Build();
  return tables;
}

uint32_t NoiseAfterFrames(uint32_t noise, uint64_t frames) {
  const Tables& t = GetTables();
  if (frames == 1) {  // the common case, a frame at a time: three lookups
    const auto& nf = t.noise_frame;
    // The last index has no mask, so noise must stay within 23 bits, as NoiseStep keeps it.
    return nf[0][noise & 255] ^ nf[1][(noise >> 8) & 255] ^ nf[2][noise >> 16];
  }
  // One jump per set bit of frames: 5 frames take the jumps for k = 0 and k = 2.
  for (size_t k = 0; frames != 0; ++k, frames >>= 1) {
    if (!(frames & 1)) continue;
    uint32_t out = 0;
    for (size_t b = 0; b < 23; ++b) {
      if (noise >> b & 1) out ^= t.noise_jump[k][b];
    }
    noise = out;
  }
  return noise;
}

uint32_t NoiseStep(uint32_t noise) {
  const uint32_t bit = noise == 0 ? 1 : ((noise >> 22) ^ (noise >> 8)) & 1;
  return ((noise << 1) | bit) & kNoiseMask;
}

}  // namespace opl::detail
