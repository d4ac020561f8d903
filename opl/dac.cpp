#include "opl/dac.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace opl::detail {

void DacOutputs(const int32_t* sums, int16_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Eight sums at a time in 16-bit lanes: packing saturates them to the 16-bit range, and bit k
  // of each drops when its magnitude (the complement for a negative sum) reaches 512 << k; that is
  // the table's mask, as bit_width(magnitude / 512) low bits.
  __m128i below[6];  // (512 << k) - 1
  __m128i bit[6];    // 1 << k
  for (int k = 0; k < 6; ++k) {
    below[k] = _mm_set1_epi16(static_cast<int16_t>((512 << k) - 1));
    bit[k] = _mm_set1_epi16(static_cast<int16_t>(1 << k));
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4));
    const __m128i v = _mm_packs_epi32(lo, hi);
    const __m128i magnitude = _mm_xor_si128(v, _mm_srai_epi16(v, 15));
    __m128i dropped = _mm_setzero_si128();
#pragma GCC unroll 6
    for (size_t k = 0; k < 6; ++k) {
      dropped = _mm_or_si128(dropped, _mm_and_si128(_mm_cmpgt_epi16(magnitude, below[k]), bit[k]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(dropped, v));
  }
#endif
  for (; i < n; ++i) out[i] = DacOutput(sums[i]);
}

}  // namespace opl::detail
