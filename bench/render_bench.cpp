// Render speed of the team's songs: seconds of audio made per second of CPU time, for the
// chip's own samples and for a 48 kHz WAV file (resampled and written).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/render_files.h"
#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"

namespace {

namespace fs = std::filesystem;

using bench::CpuSeconds;

// Reading, walking and planning happen once, ahead of the loop, so the CPU time covers RenderSong
// alone.
void BM_RenderNative(benchmark::State& state, fs::path song) {
  std::string error;
  auto image = render::ReadSong(song.string(), error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  const render::SongWalk walk = render::WalkSong(*image, render::WalkTicksFor(1800));
  const render::RenderPlan plan = render::PlanRender(walk, render::RenderSettings{});
  double audio = 0, cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    int64_t sum = 0;
    render::RenderSong(*image, plan, [&](const int16_t* s, size_t n) {
      // One sample from the middle of each block feeds a sum that DoNotOptimize keeps alive, at
      // almost no cost beside the render.
      sum += s[n / 2];
      return true;
    });
    benchmark::DoNotOptimize(sum);
    cpu += CpuSeconds() - start;
    audio += render::SamplesToSeconds(plan.endSample);
  }
  // Three passes over a 60 s song in 2 s of CPU time give 90; when the clock has not advanced, the
  // counter is 0 instead of a division by zero.
  state.counters["audio_s_per_cpu_s"] = cpu > 0 ? audio / cpu : 0;
}

void BM_RenderWav48k(benchmark::State& state, fs::path song) {
  const fs::path out =
      fs::temp_directory_path() / ("qt_render_bench_" + song.stem().string() + ".wav");
  // The length comes from the file's size, less a 44-byte header, as 16-bit mono: 5,760,044 bytes
  // make 60 s.
  bench::RenderFileAgain(state, song, out, "audio_s_per_cpu_s",
                         [&] { return static_cast<double>(fs::file_size(out) - 44) / 2 / 48000; });
}

// The songs are known only once the folder is read, so the benchmarks are registered while this
// constant is initialised, before main runs them.
const bool kRegistered = [] {
  for (const fs::path& song : bench::TeamSongs()) {
    benchmark::RegisterBenchmark(("RenderNative/" + song.stem().string()).c_str(), BM_RenderNative,
                                 song)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("RenderWav48k/" + song.stem().string()).c_str(), BM_RenderWav48k,
                                 song)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
