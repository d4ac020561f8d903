// VGM export of the team's songs, as --render=NAME.vgm makes it: the song read and walked, the
// passes captured without the chip, the file built and written. Seconds of song exported per
// second of CPU time (the render runs on a worker thread: the process's CPU time counts).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/render_files.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

// The header's total: 44,100 samples a second.
double VgmSeconds(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char total[4] = {};
  in.seekg(0x18);
  in.read(reinterpret_cast<char*>(total), 4);
  return (total[0] | total[1] << 8 | total[2] << 16 | static_cast<uint32_t>(total[3]) << 24) /
         44100.0;
}

void BM_VgmExport(benchmark::State& state, fs::path song) {
  const fs::path out =
      fs::temp_directory_path() / ("qt_vgm_bench_" + song.stem().string() + ".vgm");
  bench::RenderFileAgain(state, song, out, "song_s_per_cpu_s", [&] { return VgmSeconds(out); });
}

const bool kRegistered = [] {
  for (const fs::path& song : bench::TeamSongs()) {
    benchmark::RegisterBenchmark(("VgmExport/" + song.stem().string()).c_str(), BM_VgmExport, song)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
