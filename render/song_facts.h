#pragma once
// The name-free facts of a song that --info prints and the library reports: what its order
// list names, the instruments its first pass uses, where it loops and how long it plays.
#include <cstdint>
#include <optional>
#include <set>

#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/replayer_unit.h"

namespace render {

struct SongFacts {
  uint32_t size = 0;
  int orders = 0;  // entries in front of the end mark
  std::set<int> patterns;
  std::set<int> instruments;  // the start's 0-8 and those the first pass changes to
  int speedChanges = 0;
  std::optional<RowStart> loop;
  uint64_t passSamples = 0;  // native samples of the first pass; 0 when it does not loop
  uint64_t renderSamples = 0;
};

// The facts of image, from its walk and the plan made of that walk.
SongFacts FactsOf(const replayer::SongImage& image, const SongWalk& walk, const RenderPlan& plan);

}  // namespace render
