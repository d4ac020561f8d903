// Live play's latency from a key to silence: the player with real-time frames, the machine
// clock's thread, and a device that takes a buffer every buffer's length. Esc at the 140th frame
// stops the song; the time reported (manual time) runs from the key to the end of the last
// block that still sounds, counting one buffer for the device to play a block it has taken.
// Each iteration plays about three seconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "app/program.h"
#include "host/audio/machine_clock.h"
#include "host/audio/sample_ring.h"
#include "pc/machine.h"
#include "tests/threads/real_time_host.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_EscToSilence(benchmark::State& state) {
  const uint64_t bufferMs = static_cast<uint64_t>(state.range(0));
  const uint64_t buffer = bufferMs * pc::kSampleRateHz / 1000;
  const auto period = std::chrono::microseconds(bufferMs * 1000);
  for (auto _ : state) {
    pc::Machine machine;
    host::SampleRing ring(4 * (buffer + host::MachineClock::kTickSamples));
    host::MachineClock clock(machine);
    clock.Attach(&ring, buffer);
    std::atomic<bool> stop{false};
    Clock::time_point lastSounding{};
    std::thread device([&] {
      std::vector<int16_t> block(buffer);
      Clock::time_point next = Clock::now();
      while (!stop.load()) {
        const size_t got = ring.Read(block.data(), block.size());
        clock.DeviceTook();
        for (size_t i = 0; i < got; ++i) {
          if (std::abs(block[i]) > 300) {
            lastSounding = Clock::now();
            break;
          }
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    live_test::RealTimeHost host(machine, {{140, pc::kKeyEsc}});
    machine.SetHost(&host);
    std::ostringstream out;
    app::RunPlayer(machine, {std::string(QT_SOURCE_DIR) + "/songs/march.hsc"}, out);
    machine.SetHost(nullptr);
    // The device goes on taking what the clock rendered before the key, then the silence.
    std::this_thread::sleep_until(host.LastKeyTime() + std::chrono::seconds(1) + 2 * period);
    stop = true;
    device.join();
    clock.Attach(nullptr, 0);
    const double latency =
        std::chrono::duration<double>(lastSounding + period - host.LastKeyTime()).count();
    state.SetIterationTime(latency);
  }
  state.SetLabel(std::to_string(bufferMs) + " ms device buffer");
}
BENCHMARK(BM_EscToSilence)
    ->Arg(10)
    ->Arg(21)
    ->Arg(85)
    ->Arg(341)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
