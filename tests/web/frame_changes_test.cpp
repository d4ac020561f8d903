/*
 * Checks that ChangedBands reduces the difference between two frames to bands of rows, each as
 * wide as its changes. Changed flips chosen pixels in a copy of a frame, and the bands found for
 * the pair are compared with known rectangles, both below and beyond the kMostFrameBands limit.
 */
#include "host/web/frame_changes.h"

#include <gtest/gtest.h>

namespace host {
namespace {

constexpr int kWidth = 10, kHeight = 40;

struct Case {
  const char* name;
  std::vector<FrameRect> changes;  // pixels set in the new frame, as rectangles
  // Expected bands, top to bottom, with exclusive right and bottom edges: {3, 5, 4, 6} is the one
  // pixel at column 3, row 5.
  std::vector<FrameRect> bands;
};

std::vector<uint32_t> Changed(const std::vector<uint32_t>& before,
                              const std::vector<FrameRect>& changes) {
  std::vector<uint32_t> now = before;
  for (const FrameRect& r : changes) {
    for (int y = r.y0; y < r.y1; ++y) {
      // A flip alters any pixel value, but overlapping rectangles would flip a pixel back.
      for (int x = r.x0; x < r.x1; ++x) now[static_cast<size_t>(y) * kWidth + x] ^= 0xFFu;
    }
  }
  return now;
}

TEST(FrameChangesTest, BandsCoverEveryChangedPixelAndNoUnchangedRow) {
  const Case cases[] = {
      {"same frame", {}, {}},
      {"one pixel", {{3, 5, 4, 6}}, {{3, 5, 4, 6}}},
      {"first and last pixel of a row", {{0, 7, 1, 8}, {9, 7, 10, 8}}, {{0, 7, 10, 8}}},
      {"adjoining rows join, their columns widen", {{2, 1, 3, 3}, {6, 3, 8, 4}}, {{2, 1, 8, 4}}},
      {"a row between parts them", {{2, 1, 3, 2}, {6, 3, 8, 4}}, {{2, 1, 3, 2}, {6, 3, 8, 4}}},
      {"whole frame", {{0, 0, kWidth, kHeight}}, {{0, 0, kWidth, kHeight}}},
  };
  std::vector<uint32_t> before(kWidth * kHeight);
  // The odd multiplier gives every pixel its own value, so comparing the wrong pixels shows up as
  // a change.
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint32_t>(i * 2654435761u);
  for (const Case& c : cases) {
    EXPECT_EQ(ChangedBands(Changed(before, c.changes), before, kWidth, kHeight), c.bands) << c.name;
  }
}

TEST(FrameChangesTest, ChangesBeyondTheLastBandJoinIt) {
  std::vector<uint32_t> before(kWidth * kHeight, 0);
  std::vector<FrameRect> changes;
  // One pixel on each even row, 20 in all, with unchanged rows between; row 14 gets column 4.
  for (int y = 0; y < kHeight; y += 2) changes.push_back({y % kWidth, y, y % kWidth + 1, y + 1});
  std::vector<FrameRect> bands = ChangedBands(Changed(before, changes), before, kWidth, kHeight);
  ASSERT_EQ(bands.size(), static_cast<size_t>(kMostFrameBands));
  EXPECT_EQ(bands[kMostFrameBands - 2], changes[kMostFrameBands - 2]);
  // The last band reaches from its own row to the last changed one (rows 30 to 38, columns 0
  // to 8), over all their columns.
  EXPECT_EQ(bands.back(), (FrameRect{0, 2 * (kMostFrameBands - 1), 9, kHeight - 1}));
}

}  // namespace
}  // namespace host
