#pragma once
// VGM files for the YM3812: the song's register writes with their chip times, as the archive
// format that other players and hardware players read (version 1.51, a GD3 tag).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/opl_write_capture.h"

namespace render {

// VGM counts time in samples of 44,100 Hz, whatever the chip.
inline constexpr uint32_t kVgmRateHz = 44100;

using TimedWrite = pc::TimedOplWrite;

struct VgmLoop {
  size_t firstWrite = 0;     // index of the loop's first write (writes.size(): none after it)
  uint64_t startSample = 0;  // native sample where the loop begins
};

struct VgmSong {
  std::vector<TimedWrite> writes;  // in the order the chip takes them; times never decrease
  uint64_t endSample = 0;          // native samples the data lasts
  std::optional<VgmLoop> loop;     // none: players stop at the end
  std::string title;               // UTF-8; bytes that are not become U+FFFD
};

// A native sample count (49,716 a second) in VGM samples, rounded to the nearest.
uint64_t VgmSamplesFor(uint64_t nativeSamples);

// The whole file. Waits come from the rounded cumulative time, so the times never drift.
// The 32-bit fields of the format limit a song to about 27 hours: longer ones are cut.
std::vector<uint8_t> BuildVgm(const VgmSong& song);

}  // namespace render
