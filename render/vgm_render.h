#pragma once
// A song's first pass as VGM data: every register write the replay makes, stamped with the
// native sample at which the chip takes it, and the loop that the song walk finds.
#include <cstdint>
#include <string>
#include <vector>

#include "render/render.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "render/vgm_writer.h"
#include "replayer/replayer_unit.h"

namespace render {

// The writes of StartSong and of every timer tick that runs before endSample, in the order
// the chip takes them. Chip time: StartSong's writes at 0, a tick's first write at the tick's
// sample, each next write the card's bus spacing after the one before (a backlog carries).
struct TickedWrite {
  TimedWrite write;
  uint64_t tick;  // 0: StartSong
};
std::vector<TickedWrite> CaptureTimedWrites(const replayer::SongImage& image, uint64_t endSample);

struct VgmRender {
  VgmSong song;
  RenderEnding ending = RenderEnding::kCap;  // kLoopPoint: one whole pass, with its loop
};

// A looping song: up to the start of its second pass, the loop from the first row start
// that repeats. A song without a loop, or whose pass is longer than maxSeconds: up to
// maxSeconds, without a loop. (Passes, fade and rate do not apply: players loop and fade.)
VgmRender MakeVgmRender(const replayer::SongImage& image, const SongWalk& walk,
                        const RenderSettings& settings, std::string title);

}  // namespace render
