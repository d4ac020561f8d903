#pragma once
// Where a song loops: the replay run on a machine without a chip, row start by row start.
//
// A song repeats for ever, so one pass ends the first time a row starts from a replay state
// (order position, row, speed) that an earlier row start had: from there on the rows repeat
// as before.
#include <cstdint>
#include <optional>
#include <vector>

#include "replayer/replayer_unit.h"

namespace render {

struct RowStart {
  uint64_t tick;  // the timer tick that plays the row
  uint8_t orderPos;
  uint8_t row;
  uint8_t speed;  // ticks per row before the row's own effects
};

struct SongWalk {
  std::vector<RowStart> rows;  // the row starts of the first pass
  // The first repeated row start: the tick that begins the second pass, and the earlier tick
  // with the same state. Empty when the song did not loop within the walk's limit.
  std::optional<RowStart> loopPoint;
  uint64_t loopFirstTick = 0;

  bool Loops() const { return loopPoint.has_value(); }
  // Ticks of every later pass.
  uint64_t RepeatTicks() const { return loopPoint ? loopPoint->tick - loopFirstTick : 0; }
};

// Replays the image until a row start repeats or tick maxTicks has run.
SongWalk WalkSong(const replayer::SongImage& image, uint64_t maxTicks);

// Longer lengths are cut to this (about three years), which keeps the sample arithmetic of
// the timer ticks within 64 bits.
inline constexpr double kMaxRenderSeconds = 1e8;

// The native sample count of a length in seconds (0 to kMaxRenderSeconds), and back.
uint64_t SecondsToSamples(double seconds);
double SamplesToSeconds(uint64_t samples);

}  // namespace render
