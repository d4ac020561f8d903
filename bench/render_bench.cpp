// Render speed of the team's songs: seconds of audio made per second of CPU time, for the
// chip's own samples and for a 48 kHz WAV file (resampled and written).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/render/sound_file.h"
#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"

namespace {

namespace fs = std::filesystem;

// Directory iteration has no specified order, so the paths are sorted to give the benchmarks the
// same order on every run.
std::vector<fs::path> Songs() {
  std::vector<fs::path> songs;
  for (const auto& entry : fs::directory_iterator(fs::path(QT_SOURCE_DIR) / "songs")) {
    if (entry.path().extension() == ".hsc") songs.push_back(entry.path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

// Processor time, not wall time, so a wait for the disk does not lower the rates computed from it.
double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void BM_RenderNative(benchmark::State& state, fs::path song) {
  std::string error;
  auto image = render::ReadSong(song.string(), error);
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The walk and the plan are made once before the loop, so the measured time covers RenderSong
  // alone.
  const render::SongWalk walk = render::WalkSong(*image, render::WalkTicksFor(1800));
  const render::RenderPlan plan = render::PlanRender(walk, render::RenderSettings{});
  double audio = 0, cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    int64_t sum = 0;
    render::RenderSong(*image, plan, [&](const int16_t* s, size_t n) {
      // One sample from the middle of each block feeds the sum, which DoNotOptimize then keeps
      // alive; this costs little and stops the compiler from treating the output as unused.
      sum += s[n / 2];
      return true;
    });
    benchmark::DoNotOptimize(sum);
    cpu += CpuSeconds() - start;
    audio += render::SamplesToSeconds(plan.endSample);
  }
  // A coarse clock can leave cpu at 0, hence the guard. 120 s of audio made in 0.5 s of CPU time
  // gives 240.
  state.counters["audio_s_per_cpu_s"] = cpu > 0 ? audio / cpu : 0;
}

void BM_RenderWav48k(benchmark::State& state, fs::path song) {
  // The song's stem keeps the files of different songs apart; the iterations of one song reuse the
  // same path, and the file is removed after the loop.
  const fs::path out =
      fs::temp_directory_path() / ("qt_render_bench_" + song.stem().string() + ".wav");
  render::RenderRequest request;
  request.songPath = song.string();
  request.outPath = out.string();
  double audio = 0, cpu = 0;
  for (auto _ : state) {
    std::ostringstream err;
    const double start = CpuSeconds();
    if (render::RunRender(request, host::OpenSoundFile, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    cpu += CpuSeconds() - start;
    state.PauseTiming();
    // Takes off the 44-byte WAV header, then counts two bytes per sample at 48000 samples a
    // second: 960,044 bytes make 10 s. The size lookup sits outside both the CPU measurement and
    // the benchmark's own timing.
    audio += static_cast<double>(fs::file_size(out) - 44) / 2 / 48000;
    state.ResumeTiming();
  }
  fs::remove(out);
  state.counters["audio_s_per_cpu_s"] = cpu > 0 ? audio / cpu : 0;
}

// The songs are known only at run time, so the BENCHMARK macro cannot name them; this initialiser
// registers two benchmarks per song before main starts.
const bool kRegistered = [] {
  for (const fs::path& song : Songs()) {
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
