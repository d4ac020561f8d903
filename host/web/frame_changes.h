#pragma once
// Where one frame differs from the one before: bands of rows, each with the columns that
// changed in it, so that the page redraws only those. Pure.
#include <cstdint>
#include <vector>

namespace host {

// A rectangle of frame pixels: columns x0 to x1 and rows y0 to y1, the ends excluded.
struct FrameRect {
  int x0, y0, x1, y1;
  bool operator==(const FrameRect&) const = default;
};

// At most this many bands; the changes beyond them join the last band.
inline constexpr int kMostFrameBands = 16;

// The changed parts of `now` against `before`, two frames of the same size (width x height
// pixels, row by row): one rectangle for each run of changed rows, as wide as the changes in
// those rows. Nothing when the frames are the same.
std::vector<FrameRect> ChangedBands(const std::vector<uint32_t>& now,
                                    const std::vector<uint32_t>& before, int width, int height);

}  // namespace host
