/*
 * Replays a song on a fresh machine and turns the chip's register writes into VGM song data. The
 * tick kept with each write decides where the loop starts; only the timed write goes on to the
 * result. The walk must come from the same image, because its ticks are matched against those of
 * this second replay.
 */
#include "render/vgm_render.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pc/machine.h"
#include "replayer/replayer.h"

namespace render {

std::vector<TickedWrite> CaptureTimedWrites(const replayer::SongImage& image, uint64_t endSample) {
  pc::Machine machine;
  const uint64_t spacing = pc::MachineConfig{}.oplWriteSpacingSamples;
  std::vector<TickedWrite> writes;
  uint64_t busFree = 0;  // the first sample at which the card takes another write
  machine.Opl().SetWriteObserver([&](uint8_t reg, uint8_t value) {
    const uint64_t tick = machine.TimerTicks();
    uint64_t at = 0;
    // StartSong's writes go in before sample 0, while the chip leaves reset; the first
    // tick's writes then start at sample 0.
    if (tick > 0) {
      // Writes made at one sample s get s, s + spacing, s + 2 * spacing. If that queue runs past
      // the next tick's sample, busFree is the larger value and the new writes line up behind it,
      // so times never decrease.
      at = std::max(machine.Now(), busFree);
      busFree = at + spacing;
    }
    writes.push_back({{at, reg, value}, tick});
  });
  replayer::Replayer replay(machine);
  replay.Start(&image, 0, 0);
  std::array<int16_t, 4096> samples{};
  while (machine.Now() < endSample) {
    const uint64_t n = std::min<uint64_t>(endSample - machine.Now(), samples.size());
    machine.RunSamples(samples.data(), static_cast<size_t>(n));
  }
  // Detached before Stop, so the stop's own writes stay out of the data.
  machine.Opl().SetWriteObserver(nullptr);
  replay.Stop();
  return writes;
}

VgmRender MakeVgmRender(const replayer::SongImage& image, const SongWalk& walk,
                        const RenderSettings& settings, std::string title) {
  VgmRender render;
  render.song.title = std::move(title);
  const uint64_t cap = SecondsToSamples(settings.maxSeconds);
  const bool wholePass = walk.Loops() && pc::TimerTickSample(walk.loopPoint->tick) <= cap;
  render.song.endSample = wholePass ? pc::TimerTickSample(walk.loopPoint->tick) : cap;
  std::vector<TickedWrite> writes = CaptureTimedWrites(image, render.song.endSample);
  render.song.writes.reserve(writes.size());
  for (const TickedWrite& w : writes) render.song.writes.push_back(w.write);
  if (wholePass) {
    render.ending = RenderEnding::kLoopPoint;
    // Searched by tick, not by chip time: a backlog can push an earlier tick's write past the
    // loop's start sample, yet it still belongs before the loop. If nothing matches, the index is
    // writes.size().
    const auto first = std::find_if(writes.begin(), writes.end(), [&](const TickedWrite& w) {
      return w.tick >= walk.loopFirstTick;
    });
    render.song.loop = VgmLoop{static_cast<size_t>(first - writes.begin()),
                               pc::TimerTickSample(walk.loopFirstTick)};
  }
  return render;
}

}  // namespace render
