// libquavertone: what a seek costs (the song replayed from the start up to the point, as fast
// as the chip runs) and what opening a song costs (its walk and plan). The time is the wall
// time of one call.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quavertone/quavertone.h"

namespace {

std::vector<uint8_t> Minuet() {
  std::ifstream in(std::string(QT_SOURCE_DIR) + "/songs/minuet.hsc", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

quavertone* Open(const std::vector<uint8_t>& bytes, uint32_t rate, uint32_t channels) {
  quavertone_settings settings;
  quavertone_default_settings(&settings);
  settings.rate = rate;
  settings.channels = channels;
  quavertone* song = nullptr;
  quavertone_open(bytes.data(), bytes.size(), &settings, &song, nullptr, 0);
  return song;
}

// From the start to 60 s (the handle is at frame 0 before each seek: a seek back restarts).
void BM_SeekTo60Seconds(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Minuet();
  const auto rate = static_cast<uint32_t>(state.range(0));
  quavertone* song = Open(bytes, rate, static_cast<uint32_t>(state.range(1)));
  if (!song) {
    state.SkipWithError("the song did not open");
    return;
  }
  const uint64_t frame = 60ull * (rate == 0 ? QUAVERTONE_NATIVE_RATE : rate);
  for (auto _ : state) {
    quavertone_seek(song, 0);
    quavertone_seek(song, frame);
    benchmark::DoNotOptimize(quavertone_tell(song));
  }
  quavertone_close(song);
}
BENCHMARK(BM_SeekTo60Seconds)
    ->ArgNames({"rate", "channels"})
    ->Args({48000, 1})
    ->Args({44100, 2})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Open(benchmark::State& state) {
  const std::vector<uint8_t> bytes = Minuet();
  for (auto _ : state) {
    quavertone* song = Open(bytes, 48000, 1);
    benchmark::DoNotOptimize(song);
    quavertone_close(song);
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
