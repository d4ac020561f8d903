// One monitor refresh on the full player screen, with a status that changes every call.
//
// The machine has no host, so the closing retrace wait returns at once and only the refresh
// itself is timed.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "console/console.h"
#include "display/display_tables.h"
#include "display/monitor.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "replayer/replayer_unit.h"

namespace {

void BM_UpdateMonitor(benchmark::State& state) {
  pc::Machine machine;
  pc::Runtime runtime;
  console::Console console(machine, runtime, {});
  display::TextScreen screen(machine);
  display::PlayerScreen playerScreen(console, screen);
  playerScreen.DrawPlayerScreen(display::ScreenLayout::kFull);
  display::DisplayTables tables;
  tables.Fill();
  display::PlayerOptions options;
  options.RasterTime = state.range(0) != 0;
  const uint8_t songLength = 40;
  replayer::ReplayStatus status;
  uint32_t call = 0;
  // Every call a new row, with notes struck and levels moving on every channel.
  display::Monitor monitor(
      screen,
      [&]() -> const replayer::ReplayStatus& {
        ++call;
        status.Row = static_cast<uint8_t>(call % 64);
        status.OrderPos = static_cast<uint8_t>((call / 64) % songLength);
        for (size_t ch = 0; ch < 9; ++ch) {
          status.LastNote[ch] = static_cast<uint8_t>(1 + (call + ch * 7) % 108);
          status.Instrument[ch] = static_cast<uint8_t>(call + ch);
          status.Level[ch] = static_cast<uint8_t>((call + ch) % 16);
          status.NoteStruck[ch] = (call + ch) % 3 == 0 ? 0xFF : 0;
        }
        return status;
      },
      options, tables);
  monitor.SetSongLength(songLength);
  for (auto _ : state) {
    monitor.UpdateMonitor();
    benchmark::DoNotOptimize(machine.TextMemory());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateMonitor)->Arg(0)->Arg(1)->ArgName("raster");

}  // namespace
