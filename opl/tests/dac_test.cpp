// The DAC word: the decoded sample keeps the sum's top bits as the mantissa and exponent do, and
// the batch conversion agrees with the single one at every sum the chip can make.
#include "opl/dac.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using opl::detail::DacOutput;
using opl::detail::DacOutputs;

TEST(Dac, DecodesAsMantissaAndExponent) {
  struct Case {
    int32_t sum;
    int16_t sample;
  };
  const Case cases[] = {
      {0, 0},          {511, 511},       {-512, -512},     {512, 512},
      {513, 512},      {-513, -514},     {1023, 1022},     {1024, 1024},
      {2047, 2044},    {-2049, -2056},   {32767, 32704},   {32768, 32704},
      {100000, 32704}, {-32768, -32768}, {-32769, -32768}, {-100000, -32768},
      {16383, 16352},  {-16385, -16448},
  };
  for (const Case& c : cases) EXPECT_EQ(DacOutput(c.sum), c.sample) << c.sum;
}

TEST(Dac, BatchMatchesOneByOne) {
  // Every sum the 18-bit accumulator can hold, in runs of awkward lengths so every tail is met.
  std::vector<int32_t> sums;
  for (int32_t s = -(1 << 17); s < (1 << 17); ++s) sums.push_back(s);
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{64}, sums.size()}) {
    std::vector<int16_t> out(length);
    for (size_t at = 0; at + length <= sums.size(); at += length * 97 + 1) {
      DacOutputs(sums.data() + at, out.data(), length);
      for (size_t i = 0; i < length; ++i) {
        ASSERT_EQ(out[i], DacOutput(sums[at + i])) << "sum " << sums[at + i];
      }
    }
  }
}

}  // namespace
