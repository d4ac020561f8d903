// Rendering speed of the YM3812 emulator on the three reference workloads, in seconds of audio
// per second of CPU ("x_realtime"), and of its reference path on the dense one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "opl/register_log.h"
#include "opl/ym3812.h"

namespace {

struct Workload {
  std::vector<opl::LogWrite> writes;
  uint32_t ticks = 0;
  bool ok = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log and its tick count from TICKS, as the reference renderings were made.
Workload Load(const std::string& name) {
  Workload w;
  const std::string dir = OPL_REFERENCE_DIR;
  std::istringstream ticks(ReadFile(dir + "/TICKS"));
  std::string entry;
  uint32_t n = 0;
  while (ticks >> entry >> n) {
    if (entry == name) w.ticks = n;
  }
  opl::RegisterLog log = opl::ParseRegisterLog(ReadFile(dir + "/" + name + ".log"));
  if (!log.ok || w.ticks == 0) return w;
  w.writes = std::move(log.writes);
  w.ok = true;
  return w;
}

void BM_Render(benchmark::State& state, const char* name, opl::RunPath path) {
  const Workload w = Load(name);
  if (!w.ok) {
    state.SkipWithError("reference log not found");
    return;
  }
  uint64_t samples = 0;
  for (auto _ : state) {
    std::vector<int16_t> pcm = opl::RenderRegisterLog(w.writes, w.ticks, 2, path);
    benchmark::DoNotOptimize(pcm.data());
    samples += pcm.size();
  }
  const double audio_seconds = static_cast<double>(samples) / opl::kNativeRateHz;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["samples"] =
      static_cast<double>(samples) / static_cast<double>(state.iterations());
}

constexpr auto kFast = opl::RunPath::kFast;
constexpr auto kReference = opl::RunPath::kReference;
BENCHMARK_CAPTURE(BM_Render, dense, "dense", kFast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, sparse, "sparse", kFast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, silent, "silent", kFast)->Unit(benchmark::kMillisecond);
// The plain path, for what the fast one saves.
BENCHMARK_CAPTURE(BM_Render, dense_reference, "dense", kReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
