// The tempo of live play against the wall clock, per sound device: a song plays through the
// live audio for 30 s of wall-clock time (QT_TEMPO_SECONDS to change it) with no device, with
// SDL's dummy device and with SDL's disk device (which writes what it plays to a file), each at
// several buffer lengths. The replay ticks' times are taken as they run; the figure is the
// ticks a second between the first and the last tick of the span, against the timer's
// 1,193,182 / 65,536 = 18.2065. Beside it: the device's own pace against its nominal rate (SDL's
// dummy and disk devices sleep whole milliseconds per buffer, so a short buffer runs several per
// cent fast), the resampler's lean at the end, the underruns and their silence, and what was
// dropped. Each run takes the span once; the manual time is the span.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/audio/audio_out.h"
#include "pc/machine.h"
#include "replayer/replayer.h"
#include "replayer/replayer_unit.h"
#include "song_unit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTimerTicksPerSecond =
    static_cast<double>(pc::kPitInputHz) / static_cast<double>(pc::kPitCountsPerInterrupt);

enum Device : int64_t { kNone, kDummy, kDisk };

double SpanSeconds() {
  const char* seconds = std::getenv("QT_TEMPO_SECONDS");
  return seconds ? std::max(1.0, std::atof(seconds)) : 30.0;
}

std::string Label(Device device, uint32_t bufferMs) {
  const char* names[] = {"no device", "SDL dummy", "SDL disk"};
  return std::string(names[device]) + ", " + std::to_string(bufferMs) + " ms buffer";
}

double Milliseconds(uint64_t nativeSamples) {
  return static_cast<double>(nativeSamples) * 1000 / static_cast<double>(pc::kSampleRateHz);
}

// The first and the last tick of the span, by the steady clock. Written on the clock's thread.
struct TickTimes {
  std::atomic<uint64_t> count{0};
  std::atomic<Clock::rep> first{0}, last{0};
  void Tick() {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (count.fetch_add(1) == 0) first = now;
    last = now;
  }
};

// The moment the device takes its next buffer (to a millisecond), and the frames it has taken
// with it: two marks far apart give the device's own pace.
struct DeviceMark {
  Clock::time_point time;
  uint64_t frames = 0;
};
DeviceMark NextBuffer(const host::AudioOut& audio) {
  if (audio.Silent()) return {Clock::now(), 0};
  const uint64_t before = audio.Stats().deviceFrames;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  DeviceMark mark;
  do {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    mark = {Clock::now(), audio.Stats().deviceFrames};
  } while (mark.frames == before && mark.time < limit);
  return mark;
}

void BM_TempoOverTheWallClock(benchmark::State& state) {
  const auto device = static_cast<Device>(state.range(0));
  const auto bufferMs = static_cast<uint32_t>(state.range(1));
  const std::string soundFile = "/tmp/quavertone_tempo_" + std::to_string(getpid()) + ".raw";
  if (device == kDummy) setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (device == kDisk) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", soundFile.c_str(), 1);
  }
  const double span = SpanSeconds();
  for (auto _ : state) {
    pc::Machine machine;
    replayer::ReplayerUnit unit(machine);
    if (!LoadTeamSong(unit, "march.hsc", state)) return;
    std::string note;
    auto audio =
        host::AudioOut::Open(machine, {.disabled = device == kNone, .bufferMs = bufferMs}, note);
    if (device != kNone && audio->Silent()) {
      state.SkipWithError(("no such device: " + note).c_str());
      return;
    }
    // As in the player, the song starts once the device plays (it starts within a buffer).
    const Clock::time_point opened = Clock::now();
    while (device != kNone && audio->Stats().deviceFrames == 0 &&
           Clock::now() < opened + std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TickTimes ticks;
    {
      std::lock_guard guard(machine.Lock());  // the clock's thread runs the machine
      unit.Services().SetTickCallback(1, [&ticks] { ticks.Tick(); });
    }
    unit.StartSong();
    const DeviceMark start = NextBuffer(*audio);
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const DeviceMark end = NextBuffer(*audio);
    unit.StopSong();
    const host::AudioStats stats = audio->Stats();
    const double wall =
        std::chrono::duration<double>(Clock::duration(ticks.last - ticks.first)).count();
    const double tempo = static_cast<double>(ticks.count - 1) / wall;
    state.SetIterationTime(wall);
    state.counters["ticks_per_s"] = tempo;
    state.counters["tempo_off_pct"] = (tempo / kTimerTicksPerSecond - 1) * 100;
    if (device != kNone) {
      const double deviceRate = static_cast<double>(end.frames - start.frames) /
                                std::chrono::duration<double>(end.time - start.time).count();
      state.counters["device_off_pct"] = (deviceRate / audio->DeviceRate() - 1) * 100;
      state.counters["lean_pct"] = stats.correction * 100;
    }
    state.counters["underruns"] = static_cast<double>(stats.underruns);
    state.counters["silence_ms"] = Milliseconds(stats.silentSamples);
    state.counters["dropped_ms"] = Milliseconds(stats.droppedSamples);
    std::printf(
        "%-28s %.4f ticks/s (%+.4f %%), device %+.3f %%, lean %+.3f %%, %llu underruns "
        "(%.0f ms of silence), %.0f ms dropped\n",
        Label(device, bufferMs).c_str(), tempo, state.counters["tempo_off_pct"].value,
        device == kNone ? 0.0 : state.counters["device_off_pct"].value, stats.correction * 100,
        static_cast<unsigned long long>(stats.underruns), Milliseconds(stats.silentSamples),
        Milliseconds(stats.droppedSamples));
    audio.reset();
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  std::remove(soundFile.c_str());
  state.SetLabel(Label(device, bufferMs));
}
BENCHMARK(BM_TempoOverTheWallClock)
    ->Args({kNone, 20})
    ->Args({kDummy, 10})
    ->Args({kDummy, 20})
    ->Args({kDummy, 100})
    ->Args({kDummy, 500})
    ->Args({kDisk, 20})
    ->Args({kDisk, 100})
    ->Args({kDisk, 500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
