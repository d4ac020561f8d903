/*
 * Compares two frames row by row and gathers the differing rows into rectangles, top to bottom.
 */
#include "host/web/frame_changes.h"

#include <algorithm>
#include <cstring>

namespace host {

std::vector<FrameRect> ChangedBands(const std::vector<uint32_t>& now,
                                    const std::vector<uint32_t>& before, int width, int height) {
  std::vector<FrameRect> bands;
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint32_t);
  bool inBand = false;
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = now.data() + static_cast<size_t>(y) * width;
    const uint32_t* b = before.data() + static_cast<size_t>(y) * width;
    if (std::memcmp(a, b, rowBytes) == 0) {
      inBand = false;
      continue;
    }
    // The rows are known to differ here, so both scans stop inside the row without a bounds check.
    int first = 0, last = width - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    if (!inBand && static_cast<int>(bands.size()) < kMostFrameBands) {
      bands.push_back({first, y, last + 1, y + 1});
    } else {
      // Past the cap this also spans unchanged rows: a last band with y1 = 40 and a change in row
      // 50 give y1 = 51.
      FrameRect& band = bands.back();
      band.x0 = std::min(band.x0, first);
      band.x1 = std::max(band.x1, last + 1);
      band.y1 = y + 1;
    }
    inBand = true;
  }
  return bands;
}

}  // namespace host
