#pragma once
// What the render benchmarks share: the team's songs, and a file rendered again and again,
// timed by the process's CPU time (renders run on worker threads too).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <vector>

#include "host/render/sound_file.h"
#include "render/render.h"

namespace bench {

inline std::vector<std::filesystem::path> TeamSongs() {
  std::vector<std::filesystem::path> songs;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QT_SOURCE_DIR) / "songs")) {
    if (entry.path().extension() == ".hsc") songs.push_back(entry.path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

inline double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Renders song to out (quietly, overwriting it) once per iteration; the counter is seconds
// of the written file (as fileSeconds reads them) per second of CPU time.
template <typename FileSeconds>
void RenderFileAgain(benchmark::State& state, const std::filesystem::path& song,
                     const std::filesystem::path& out, const char* counter,
                     FileSeconds fileSeconds) {
  render::RenderRequest request;
  request.songPath = song.string();
  request.outPath = out.string();
  request.force = true;  // each iteration writes the file again
  request.quiet = true;
  double rendered = 0, cpu = 0;
  for (auto _ : state) {
    std::ostringstream err;
    const double start = CpuSeconds();
    if (render::RunRender(request, host::OpenSoundFile, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    cpu += CpuSeconds() - start;
    state.PauseTiming();
    rendered += fileSeconds();
    state.ResumeTiming();
  }
  std::filesystem::remove(out);
  state.counters[counter] = cpu > 0 ? rendered / cpu : 0;
}

}  // namespace bench
