/*
 * Converts a native sample count to frames at an output rate.
 */
#include "pc/sound_sink.h"

#include <cmath>

#include "pc/machine.h"

namespace pc {

uint64_t FramesAtRate(uint64_t nativeSamples, std::optional<uint32_t> rate) {
  if (!rate || *rate == kSampleRateHz) return nativeSamples;
  // Multiplying as double avoids integer overflow; the result rounds to the nearest frame.
  return static_cast<uint64_t>(
      std::llround(static_cast<double>(nativeSamples) * *rate / kSampleRateHz));
}

}  // namespace pc
