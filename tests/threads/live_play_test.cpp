// Live play as the program runs it: the player on the main thread with real-time frames and
// keys, the machine clock's thread running the ticks (with the raster bar writing the border)
// and a consumer thread taking the samples as a sound device would. Run under ThreadSanitizer
// by tools/sanitize.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/program.h"
#include "host/audio/machine_clock.h"
#include "host/audio/sample_ring.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "tests/threads/real_time_host.h"

namespace {

TEST(LivePlay, PlayerClockAndConsumerOnTheirOwnThreads) {
  pc::Machine machine;
  constexpr uint64_t kBuffer = 1024;
  host::SampleRing ring(4 * (kBuffer + host::MachineClock::kTickSamples));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> consumed{0}, loud{0};
  int status = -1;
  {
    host::MachineClock clock(machine);
    clock.Attach(&ring, kBuffer);
    // A device: a buffer every buffer's length.
    std::thread device([&] {
      std::vector<int16_t> block(kBuffer);
      auto next = std::chrono::steady_clock::now();
      while (!stop.load()) {
        const size_t got = ring.Read(block.data(), block.size());
        // As the device's callback measures what it has ahead of it.
        static_cast<void>(clock.Unrendered(std::chrono::steady_clock::now()));
        consumed += got;
        for (size_t i = 0; i < got; ++i) loud += block[i] > 1000 || block[i] < -1000;
        next += std::chrono::microseconds(kBuffer * 1'000'000 / pc::kSampleRateHz);
        std::this_thread::sleep_until(next);
      }
    });
    // The player screen with the raster bar (/R), the visualiser (F1) and back, a song left
    // (Esc) for the next match of the mask, which is left too.
    live_test::RealTimeHost host(
        machine, {{100, pc::kKeyF1}, {200, pc::kKeyEsc}, {300, pc::kKeyEsc}, {400, pc::kKeyEsc}});
    machine.SetHost(&host);
    std::ostringstream out;
    status = app::RunPlayer(machine, {"/R", std::string(QT_SOURCE_DIR) + "/songs/m*.hsc"}, out);
    machine.SetHost(nullptr);
    EXPECT_GT(host.BorderSeen(), 0u) << "the raster bar ran";
    clock.Attach(nullptr, 0);
    stop = true;
    device.join();
  }
  EXPECT_EQ(status, 0);
  EXPECT_GT(machine.TimerTicks(), 80u) << "about 18 ticks a second for the run's seconds";
  EXPECT_GT(consumed.load(), uint64_t{pc::kSampleRateHz} * 4);
  EXPECT_GT(loud.load(), uint64_t{pc::kSampleRateHz}) << "the songs were heard";
}

}  // namespace
