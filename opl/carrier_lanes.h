// A carrier over a stretch of frames in which its envelope holds: nothing but its phase moves,
// and no frame depends on the one before, so frames can run side by side in vector lanes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opl::detail {

// Adds magnitude[wave[((phase >> 9) + modulation[f]) & 1023]] to sums[f] for each of `frames`
// frames, the phase stepping by `increment` after each (no modulation where it is null).
// Returns the phase after the stretch. Reads may touch the entry after the one indexed, in both
// tables (they are padded for it).
uint32_t RunCarrierStretch(int32_t* sums, const int32_t* modulation, size_t frames,
                           const uint16_t* wave, const int16_t* magnitude, uint32_t phase,
                           uint32_t increment);
// The same one frame at a time: the portable path, and the measure of the lanes.
uint32_t RunCarrierStretchPlain(int32_t* sums, const int32_t* modulation, size_t frames,
                                const uint16_t* wave, const int16_t* magnitude, uint32_t phase,
                                uint32_t increment);
// Whether RunCarrierStretch runs in vector lanes on this processor.
bool CarrierStretchHasLanes();

}  // namespace opl::detail
