// A song image of arbitrary bytes played under the player screen: the monitor refreshes every
// frame, and for a few passes in between the visualiser draws its shapes. After every frame the
// screen is checked: the monitor writes only its own fields and nothing past the 80x25 cells,
// the bars stay rows of lit lamps followed by unlit ones, and the visualiser's pixels are only
// the ones its fade can produce.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "console/console.h"
#include "display/display_tables.h"
#include "display/mode13h.h"
#include "display/monitor.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "display/visualiser.h"
#include "host/headless/headless_host.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "replayer/replayer.h"

namespace {

constexpr int kFrames = 400;
constexpr uint8_t kLitAttr = 0x1A, kUnlitAttr = 0x10;
constexpr uint8_t kLamp = 0xFF;
constexpr int kBarWidth = 26;
constexpr uint8_t kGraphicsMode = 0x13;

// The cells the monitor may write, 0-based (column, row) rectangles, inclusive.
struct Area {
  int left, top, right, bottom;
};
constexpr Area kMonitorFields[] = {
    {12, 22, 37, 23},  // song and pattern bars
    {14, 12, 16, 12},  // order position
    {36, 12, 38, 12},  // row
    {4, 13, 38, 19},   // pattern view
    {69, 11, 75, 19},  // channel lines
    {3, 2, 5, 4},      // left level glyph block
    {74, 2, 76, 4},    // right level glyph block
    {50, 11, 64, 19},  // level bars
};

// The byte runs of text memory that lie outside every monitor field, as (offset, length).
std::vector<std::pair<size_t, size_t>> LayoutRuns() {
  std::vector<bool> field(pc::kTextColumns * pc::kTextRows, false);
  for (const Area& a : kMonitorFields) {
    for (int row = a.top; row <= a.bottom; ++row) {
      for (int column = a.left; column <= a.right; ++column) {
        field[static_cast<size_t>(row * pc::kTextColumns + column)] = true;
      }
    }
  }
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t cell = 0; cell < field.size(); ++cell) {
    if (field[cell]) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == 2 * cell) {
      runs.back().second += 2;
    } else {
      runs.push_back({2 * cell, 2});
    }
  }
  return runs;
}

// The number of cells of a bar from (column, row) that are lit; aborts unless the bar is lamps
// lit in colours from the table (in order), then unlit.
int LitLamps(const uint8_t* text, int column, int row, int width, const uint8_t* litColours) {
  int lit = 0;
  for (int i = 0; i < width; ++i) {
    const uint8_t* cell = text + 2 * (row * pc::kTextColumns + column + i);
    if (cell[0] != kLamp) std::abort();
    const bool litHere = cell[1] == (litColours ? litColours[i + 1] : kLitAttr);
    if (litHere && lit != i) std::abort();  // a lit lamp after an unlit one
    if (!litHere && cell[1] != kUnlitAttr) std::abort();
    if (litHere) ++lit;
  }
  return lit;
}

// Pixels age in steps of 8 from 1 and are shown while below 128; rows 0-9 are never copied.
// Table lookups instead of comparisons keep the per-pixel cost low under coverage tracing.
void CheckGraphics(const uint8_t* pixels) {
  std::array<uint8_t, 256> shown{};
  shown[0] = 1;
  for (int p = 1; p <= 121; p += 8) shown[static_cast<size_t>(p)] = 1;
  uint8_t all = 1;
  for (int i = 0; i < pc::kGraphicsBytes; ++i) all &= shown[pixels[i]];
  static const std::array<uint8_t, 10 * pc::kGraphicsWidth> kBlankRows{};
  if (!all || std::memcmp(pixels, kBlankRows.data(), kBlankRows.size()) != 0) std::abort();
}

// Nothing past the 80x25 cells of the text buffer is ever written.
void CheckBeyondScreen(const uint8_t* text) {
  static const std::array<uint8_t, 0x8000 - pc::kTextScreenBytes> kUntouched{};
  if (std::memcmp(text + pc::kTextScreenBytes, kUntouched.data(), kUntouched.size()) != 0)
    std::abort();
}

uint8_t SongLengthOf(const uint8_t* data, size_t size) {
  // The order entries in front of the end mark, as the program counts them.
  uint8_t length = 1;
  for (size_t at = 1537; at < size && data[at] != 0xFF; ++at) ++length;
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  // No card: the replay logic and the screens are what run on hostile data here.
  pc::Machine machine(pc::MachineConfig{.oplPort = std::nullopt});
  host::HeadlessHost host(machine);
  host.SetIdleLimit(1u << 30);
  pc::Runtime runtime;
  console::Console console(machine, runtime, {});
  display::TextScreen screen(machine);
  display::PlayerScreen playerScreen(console, screen);
  display::DisplayTables tables;
  tables.Fill();
  std::ostringstream banner;
  display::Mode13h mode13h(machine);
  mode13h.Initialise(banner);

  replayer::Replayer replayer(machine);
  replayer::SongImage image(std::vector<uint8_t>(data, data + size));
  const uint8_t flags = size > 0 ? data[0] : 0;
  const bool polled = flags & 1;
  display::PlayerOptions options;
  options.RasterTime = flags & 2;
  // A damaged song's length can be anything, 0 included.
  uint8_t songLength = (flags & 4) && size > 1 ? data[1] : SongLengthOf(data, size);
  const int visualiserAt = size > 2 ? 20 + data[2] % 200 : 50;
  const int visualiserPasses = size > 3 ? 1 + data[3] % 12 : 4;

  replayer::ReplayStatus status;
  auto pollStatus = [&]() -> const replayer::ReplayStatus& {
    if (polled) replayer.PolledTick();
    replayer.CopyStatus(status);
    return status;
  };
  display::Monitor monitor(screen, pollStatus, options, tables);
  monitor.SetSongLength(songLength);
  display::Visualiser visualiser(mode13h, screen, playerScreen, pollStatus, options);

  playerScreen.DrawPlayerScreen(display::ScreenLayout::kFull);
  const std::vector<uint8_t> layout(machine.TextMemory(),
                                    machine.TextMemory() + pc::kTextScreenBytes);
  const std::vector<std::pair<size_t, size_t>> layoutRuns = LayoutRuns();
  int framesSeen = 0;
  host.SetFrameObserver([&](pc::Machine& m) {
    ++framesSeen;
    if (m.VideoMode() == kGraphicsMode) {
      CheckGraphics(m.Graphics());
      return;
    }
    const uint8_t* text = m.TextMemory();
    for (const auto& [offset, length] : layoutRuns) {
      if (std::memcmp(text + offset, layout.data() + offset, length) != 0) std::abort();
    }
    const int songLamps = LitLamps(text, 12, 22, kBarWidth, nullptr);
    const int patternLamps = LitLamps(text, 12, 23, kBarWidth, nullptr);
    if (songLamps > kBarWidth || patternLamps != std::min(status.Row + 1, 64) * kBarWidth / 64)
      std::abort();
    for (int c = 0; c < 9; ++c) {
      const int lamps = LitLamps(text, 50, 11 + c, 15, tables.LevelColors.data());
      if (status.Level[static_cast<size_t>(c)] <= 15 &&
          lamps != status.Level[static_cast<size_t>(c)])
        std::abort();
    }
  });

  replayer.Start(&image, polled ? 1 : 0, 0);
  if (size > 4 && (data[4] & 1)) replayer.FadeOut();
  for (int frame = 0; frame < kFrames; ++frame) {
    if (frame == visualiserAt) {
      host.PressAt(machine.FrameCount() + static_cast<uint64_t>(visualiserPasses), pc::kKeyF1);
      visualiser.RunVisualiser();
      // Back on the player screen, with the key that ended the visualiser still waiting.
      if (machine.VideoMode() != pc::kColourTextMode || !machine.KeyWaiting() || !visualiser.Used())
        std::abort();
      if (mode13h.FrameAllocated() || !mode13h.DrawingToScreen()) std::abort();
      CheckBeyondScreen(machine.TextMemory());
      machine.Keys().Clear();
    }
    monitor.UpdateMonitor();
  }
  replayer.Stop();
  host.SetFrameObserver(nullptr);
  CheckBeyondScreen(machine.TextMemory());
  // Every refresh ends with one retrace, so every refresh was checked.
  if (framesSeen < kFrames) std::abort();
  return 0;
}
