#pragma once
// A song as VGM data: every register write the replay makes, stamped with the native sample at
// which the chip takes it, and the loop as the player plays it when the song comes round.
#include <cstdint>
#include <string>

#include "render/render.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "render/vgm_writer.h"
#include "replayer/replayer_unit.h"

namespace render {

struct VgmRender {
  VgmSong song;
  // kLoopPoint: whole passes, looping; kCap: cut at the length limit; kNoRepeat: one pass
  // without a loop, as the replay never came round to a state it had before.
  RenderEnding ending = RenderEnding::kCap;
};

// The most passes a file holds while it looks for its loop.
inline constexpr uint64_t kMostVgmPasses = 8;

// A looping song: its passes up to the first one that leaves the replay and the chip's
// registers as it found them, looping over that pass, so that a player that loops the file
// plays on as the replay would (that is the first pass's loop when the song starts out in the
// state it comes round to; otherwise mostly the second pass). A song whose replay does not
// settle within kMostVgmPasses passes: its first pass, without a loop. A song without a loop,
// or whose passes run past maxSeconds: up to maxSeconds, without a loop. A file without a loop
// ends with every channel keyed off and released at once, a tenth of a second before its end.
// (Passes, fade and rate do not apply: players loop and fade.)
VgmRender MakeVgmRender(const replayer::SongImage& image, const SongWalk& walk,
                        const RenderSettings& settings, std::string title);

}  // namespace render
