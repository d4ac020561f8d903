// --info over many songs: the walk to the loop point and the facts, per song.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSongsPerRun = 1000;

// The team's songs, named over and over until there are kSongsPerRun names.
std::vector<std::string> ManySongs() {
  std::vector<std::string> team;
  for (const auto& entry : fs::directory_iterator(fs::path(QT_SOURCE_DIR) / "songs")) {
    if (entry.path().extension() == ".hsc") team.push_back(entry.path().string());
  }
  std::vector<std::string> songs;
  for (size_t i = 0; !team.empty() && songs.size() < kSongsPerRun; ++i) {
    songs.push_back(team[i % team.size()]);
  }
  return songs;
}

void BM_InfoOf1000Songs(benchmark::State& state) {
  const std::vector<std::string> songs = ManySongs();
  if (songs.empty()) {
    state.SkipWithError("no songs in songs/");
    return;
  }
  for (auto _ : state) {
    std::ostringstream out, err;
    if (render::RunInfo({.masks = songs}, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["songs"] = static_cast<double>(songs.size());
}
BENCHMARK(BM_InfoOf1000Songs)->Unit(benchmark::kMillisecond);

}  // namespace
