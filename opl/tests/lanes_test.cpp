// Frames run in vector lanes give exactly what they give one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "opl/carrier_lanes.h"
#include "opl/tables.h"

namespace {

using opl::detail::GetTables;

TEST(Lanes, CarrierStretchMatchesThePlainLoop) {
  // Without lanes the comparison below cannot tell anything about vector code, so the output says
  // so.
  if (!opl::detail::CarrierStretchHasLanes()) {
    std::printf("no vector lanes on this processor: both runs take the plain loop\n");
  }
  const auto& tables = GetTables();
  std::mt19937 rng(16);
  for (int round = 0; round < 2000; ++round) {
    // Lengths of 0 to 69 bring in empty stretches and ones that leave a remainder.
    const size_t frames = rng() % 70;
    const auto& wave = tables.wave[rng() % 4];
    // An offset of at most 4088 plus the largest wave entry, 8192 + 2137, stays inside the 16384
    // magnitudes.
    const int16_t* magnitude = tables.magnitude.data() + 8 * (rng() % 512);
    const uint32_t phase = static_cast<uint32_t>(rng());
    const uint32_t increment = static_cast<uint32_t>(rng() % (1u << 18));
    std::vector<int32_t> modulation(frames);
    // From -4085 to 4084, exactly the range of values in the magnitude table.
    for (int32_t& m : modulation) m = static_cast<int32_t>(rng() % 8170) - 4085;
    const bool modulated = rng() & 1;
    // Both outputs start from the same fill, so a frame that only one loop writes shows up unless
    // its result is 7.
    std::vector<int32_t> lanes(frames, 7);
    std::vector<int32_t> plain(frames, 7);
    const int32_t* in = modulated ? modulation.data() : nullptr;
    const uint32_t lanes_phase = opl::detail::RunCarrierStretch(
        lanes.data(), in, frames, wave.data(), magnitude, phase, increment);
    const uint32_t plain_phase = opl::detail::RunCarrierStretchPlain(
        plain.data(), in, frames, wave.data(), magnitude, phase, increment);
    ASSERT_EQ(lanes, plain) << "round " << round;
    ASSERT_EQ(lanes_phase, plain_phase) << "round " << round;
  }
}

}  // namespace
