// The DAC word the chip sends for a frame's sum, as the DAC decodes it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace opl::detail {

// The DAC's view of the sum: a 10-bit mantissa and 3-bit exponent, decoded back to 16 bits.
// Exponent 1 keeps every bit of -512..511; each further exponent drops one more low bit. The
// bits kept follow from sum / 512 alone; a table of them leaves no branch on the level.
inline constexpr std::array<int32_t, 128> kDacMask = [] {
  std::array<int32_t, 128> a{};
  for (int q = -64; q < 64; ++q) {
    const uint32_t magnitude = static_cast<uint32_t>(q < 0 ? ~q : q);
    a[static_cast<size_t>(q + 64)] = static_cast<int32_t>(~0u << std::bit_width(magnitude));
  }
  return a;
}();
inline int16_t DacOutput(int32_t sum) {
  // Quirk: past the 16-bit range the DAC word saturates at exponent 7 with mantissa 1023 or 0.
  // Exponent 7 keeps only the top 10 bits of a 16-bit sum, so the largest word decodes to
  // 511 * 64 = 32704, not 32767: clamping first and then dropping the bits gives exactly that.
  const int32_t clamped = std::clamp(sum, -32768, 32767);
  return static_cast<int16_t>(clamped & kDacMask[static_cast<size_t>((clamped >> 9) + 64)]);
}

// DacOutput of each of `n` sums, several at a time where the processor has the lanes for it.
void DacOutputs(const int32_t* sums, int16_t* out, size_t n);

}  // namespace opl::detail
