// The time of one visualiser pass (fade-copy of rows 10-199 and the nine shapes), which must
// fit in one display frame (1/70 s, about 14.3 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "host/terminal/screen_render.h"
#include "tests/common/visualiser_rig.h"

namespace {

// The tests' visualiser rig in mode 13h with its frame allocated. A pass reads the status it
// is handed and never waits on the host.
struct PassRig : VisualiserRig {
  PassRig() {
    machine.SetVideoMode(pc::kGraphicsMode);
    mode13h.AllocFrame();
    mode13h.SwapTarget();
  }
};

// A playing song: the nine channels at levels spread over the range, trails fading.
void BM_PassWhilePlaying(benchmark::State& state) {
  PassRig rig;
  int pass = 0;
  for (auto _ : state) {
    for (size_t c = 0; c < 9; ++c) {
      rig.status.Level[c] = static_cast<uint8_t>(15 - (pass + static_cast<int>(c) * 2) % 16);
    }
    rig.visualiser.DrawPass(rig.status);
    ++pass;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PassWhilePlaying);

// The worst case: every pixel of the frame lit, so each pass copies and ages all 60,800.
void BM_PassAllPixelsLit(benchmark::State& state) {
  PassRig rig;
  rig.status.Level.fill(15);
  uint8_t* frame = rig.mode13h.MutableOffscreenFrame();
  for (auto _ : state) {
    state.PauseTiming();
    std::fill_n(frame, pc::kGraphicsBytes, uint8_t{1});
    state.ResumeTiming();
    rig.visualiser.DrawPass(rig.status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PassAllPixelsLit);

// A pass and what the terminal host does with it: compose the cells of the mode 13h screen
// and send the changed ones, on an 80 x 25 terminal in 24-bit colour.
void BM_PassPresentedToTheTerminal(benchmark::State& state) {
  PassRig rig;
  host::RenderOptions options;
  host::ScreenState shown = host::ComposeScreen(rig.machine, options);
  int pass = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (size_t c = 0; c < 9; ++c) {
      rig.status.Level[c] = static_cast<uint8_t>(15 - (pass + static_cast<int>(c) * 2) % 16);
    }
    rig.visualiser.DrawPass(rig.status);
    host::ScreenState next = host::ComposeScreen(rig.machine, options);
    std::string out = host::RenderDiff(shown, next, options.trueColour);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    shown = std::move(next);
    ++pass;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PassPresentedToTheTerminal);

}  // namespace
