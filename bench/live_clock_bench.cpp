// Live play's latency from stopping a song to silence: the machine clock's thread plays a song
// into the ring while a device takes a buffer every buffer's length; after two seconds the main
// thread stops the song, as the player does on Esc. The stop's writes reach the chip at the
// sample the machine has rendered up to; the time reported (manual time) runs from the stop
// until the device plays that sample (a device that plays each buffer from its callback on;
// a real one may hold a buffer of its own before that). The player reads a key at its next display
// frame, up to 14 ms before the stop, and the chip's notes then release. Each iteration plays about
// three seconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/machine_clock.h"
#include "host/audio/sample_ring.h"
#include "pc/machine.h"
#include "replayer/replayer.h"
#include "replayer/replayer_unit.h"
#include "song_unit.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_StopToSilence(benchmark::State& state) {
  const uint64_t bufferMs = static_cast<uint64_t>(state.range(0));
  const uint64_t buffer = bufferMs * pc::kSampleRateHz / 1000;
  const auto period = std::chrono::microseconds(bufferMs * 1000);
  for (auto _ : state) {
    pc::Machine machine;
    replayer::ReplayerUnit unit(machine);
    if (!LoadTeamSong(unit, "march.hsc", state)) return;
    host::SampleRing ring(4 * (buffer + host::MachineClock::kTickSamples));
    host::MachineClock clock(machine);
    clock.Attach(&ring, buffer);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> stopSample{UINT64_MAX};  // in the ring's count
    std::atomic<Clock::rep> stopHeard{0};
    std::thread device([&] {
      std::vector<int16_t> block(buffer);
      Clock::time_point next = Clock::now();
      while (!stop.load()) {
        const uint64_t blockStart = ring.ReadCount();
        ring.Read(block.data(), block.size());
        if (stopHeard.load() == 0 && ring.ReadCount() > stopSample.load()) {
          // The device plays the block from now on: the stop's sample comes this far into it.
          const auto into = std::chrono::nanoseconds((stopSample.load() - blockStart) *
                                                     1'000'000'000 / pc::kSampleRateHz);
          stopHeard = (Clock::now() + into).time_since_epoch().count();
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    unit.StartSong();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Clock::time_point stopped;
    {
      std::lock_guard guard(machine.Lock());  // the clock writes the ring under it
      stopped = Clock::now();
      stopSample = ring.Written();
      unit.StopSong();
    }
    // The device goes on taking what the clock rendered before the stop, then the silence.
    std::this_thread::sleep_until(stopped + std::chrono::seconds(1) + 2 * period);
    stop = true;
    device.join();
    clock.Attach(nullptr, 0);
    const Clock::time_point heard{Clock::duration(stopHeard.load())};
    state.SetIterationTime(std::chrono::duration<double>(heard - stopped).count());
  }
  state.SetLabel(std::to_string(bufferMs) + " ms device buffer");
}
BENCHMARK(BM_StopToSilence)
    ->Arg(10)
    ->Arg(21)
    ->Arg(85)
    ->Arg(341)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
