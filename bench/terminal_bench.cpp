// The terminal host's per-frame work on a player-like screen: a blue screen with labels,
// where about a hundred short fields (numbers, notes, lamp bars) change every frame.
// Reports the bytes sent per frame and the time to compose the cells and diff them.
#include <benchmark/benchmark.h>

#include <string>

#include "host/terminal/screen_render.h"
#include "pc/machine.h"

namespace {

void Write(pc::Machine& machine, int column, int row, const std::string& text, uint8_t attribute) {
  uint8_t* cell = machine.TextMemory() + (row * pc::kTextColumns + column) * 2;
  for (char c : text) *cell++ = static_cast<uint8_t>(c), *cell++ = attribute;
}

void DrawStaticScreen(pc::Machine& machine) {
  for (int row = 0; row < pc::kTextRows; ++row) Write(machine, 0, row, std::string(80, ' '), 0x1F);
  for (int row = 2; row < 23; ++row) Write(machine, 2, row, "Channel  Note  Instr", 0x1F);
}

// Frame n's changes: 100 fields of two to four cells across the screen.
void ChangeFields(pc::Machine& machine, uint64_t frame) {
  static const char* kNotes[] = {"C-4", "D#5", "G-3", "A#2", "F-6", "---"};
  for (int field = 0; field < 100; ++field) {
    int row = 2 + field % 21;
    int column = 24 + (field / 21) * 11;
    uint64_t v = frame * 7 + static_cast<uint64_t>(field) * 13;
    switch (field % 4) {
      case 0:
        Write(machine, column, row, kNotes[v % 6], 0x1F);
        break;
      case 1:
        Write(machine, column, row, std::to_string(v % 100), 0x1F);
        break;
      default: {
        int lit = static_cast<int>(v % 5);
        Write(machine, column, row, std::string(lit, '\xFF'), 0x1E);
        Write(machine, column + lit, row, std::string(4 - lit, '\xFF'), 0x10);
        break;
      }
    }
  }
}

void BM_PlayerScreenFrame(benchmark::State& state) {
  pc::Machine machine;
  std::array<uint8_t, 4096> font{};
  machine.LoadFont(font.data(), 16, 256, 0);
  machine.SetCursorShape(0x20, 0x20);
  DrawStaticScreen(machine);
  host::RenderOptions options;
  options.width = static_cast<int>(state.range(0));
  options.height = static_cast<int>(state.range(1));
  options.trueColour = true;
  host::ScreenState shown = host::ComposeScreen(machine, options);
  uint64_t frame = 0, bytes = 0;
  for (auto _ : state) {
    ChangeFields(machine, ++frame);
    host::ScreenState next = host::ComposeScreen(machine, options);
    std::string out = host::RenderDiff(shown, next, options.trueColour);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    shown = std::move(next);
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayerScreenFrame)->Args({80, 25})->Args({200, 60});

}  // namespace
