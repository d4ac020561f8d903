// The time of one visualiser pass (fade-copy of rows 10-199 and the nine shapes), which must
// fit in one display frame (1/70 s, about 14.3 ms).
#include <benchmark/benchmark.h>

#include "tests/visualiser/visualiser_rig.h"

namespace {

struct PassRig : VisualiserRig {
  PassRig() {
    machine.SetVideoMode(0x13);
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

}  // namespace
