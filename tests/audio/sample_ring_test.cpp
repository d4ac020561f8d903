/*
 * Checks the sample ring's capacity rounding, its partial writes and reads at full and empty, and
 * a hand-over between two threads. In the data tests the samples count upwards, so a lost or
 * reordered one shows as a mismatch.
 */
#include "host/audio/sample_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<int16_t> Ramp(int16_t from, size_t n) {
  std::vector<int16_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(SampleRing, CapacityIsAPowerOfTwoAtLeastAsAsked) {
  struct Case {
    size_t asked, capacity;
  } cases[] = {{0, 64}, {1, 64}, {64, 64}, {65, 128}, {5000, 8192}};
  for (const Case& c : cases)
    EXPECT_EQ(host::SampleRing(c.asked).Capacity(), c.capacity) << c.asked;
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndStopsAtFullAndEmpty) {
  host::SampleRing ring(64);
  std::vector<int16_t> out(64);
  // Steps of different sizes walk the indices round the end of the storage several times.
  int16_t next = 0, expected = 0;
  // Each step is read back before the next one, so the step of 64 fits whole although it begins 47
  // samples in and has to wrap.
  for (size_t step : {10u, 37u, 64u, 1u, 50u, 63u, 22u}) {
    const std::vector<int16_t> in = Ramp(next, step);
    ASSERT_EQ(ring.Write(in.data(), in.size()), step);
    next = static_cast<int16_t>(next + step);
    ASSERT_EQ(ring.Available(), step);
    ASSERT_EQ(ring.Read(out.data(), out.size()), step);
    for (size_t i = 0; i < step; ++i) ASSERT_EQ(out[i], expected++) << "step " << step;
  }
  const std::vector<int16_t> lots = Ramp(0, 100);
  EXPECT_EQ(ring.Write(lots.data(), lots.size()), 64u) << "a full ring takes no more";
  EXPECT_EQ(ring.Free(), 0u);
  EXPECT_EQ(ring.Write(lots.data(), 1), 0u);
  EXPECT_EQ(ring.Read(out.data(), out.size()), 64u);
  EXPECT_EQ(ring.Read(out.data(), out.size()), 0u) << "an empty ring gives nothing";
  // Both are running totals, not positions in the storage: 247 samples from the steps plus 64 from
  // the full ring make 311.
  EXPECT_EQ(ring.Written(), ring.ReadCount());
}

// The two sides on two threads: every sample arrives once, in order.
TEST(SampleRing, OneProducerAndOneConsumerOnTwoThreads) {
  host::SampleRing ring(256);
  constexpr uint64_t kSamples = 200000;
  std::thread producer([&] {
    std::vector<int16_t> block(97);
    uint64_t sent = 0;
    while (sent < kSamples) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), kSamples - sent));
      // Masked to 0..32767, so sample 32768 is 0 again; the consumer applies the same formula to
      // its own count.
      for (size_t i = 0; i < n; ++i) block[i] = static_cast<int16_t>((sent + i) & 0x7FFF);
      size_t put = 0;
      while (put < n) {
        // A nearly full ring takes only part of a block; the rest is offered again.
        put += ring.Write(block.data() + put, n - put);
        if (put < n) std::this_thread::yield();
      }
      sent += n;
    }
  });
  std::vector<int16_t> block(61);
  uint64_t received = 0;
  // Collected in a flag because a fatal assertion inside the loop would return with the producer
  // still joinable, which ends the program.
  bool inOrder = true;
  while (received < kSamples) {
    const size_t got = ring.Read(block.data(), block.size());
    for (size_t i = 0; i < got; ++i)
      inOrder &= block[i] == static_cast<int16_t>((received + i) & 0x7FFF);
    received += got;
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.Written(), kSamples);
}

}  // namespace
