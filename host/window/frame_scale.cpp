#include "host/window/frame_scale.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Larger factors make the intermediate picture needlessly large (beyond 4K screens).
constexpr int kLargestFactor = 8;

// Width of a 4:3 picture of the given height, and the other way round, rounded.
int WidthFor(int height) {
  return (height * kAspectWidth + kAspectHeight / 2) / kAspectHeight;
}
int HeightFor(int width) {
  return (width * kAspectHeight + kAspectWidth / 2) / kAspectWidth;
}

}  // namespace

int NearestWholeFactor(double ratio) {
  if (!(ratio > 1)) return 1;
  int below = static_cast<int>(std::floor(ratio));
  int above = below + 1;
  // ratio / below against above / ratio: the smooth step closer to 1 wins.
  int factor = ratio * ratio <= static_cast<double>(below) * above ? below : above;
  return std::clamp(factor, 1, kLargestFactor);
}

ScalePlan PlanScale(int frameWidth, int frameHeight, int windowWidth, int windowHeight) {
  ScalePlan plan;
  if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return plan;
  plan.width = std::min(windowWidth, WidthFor(windowHeight));
  plan.height = std::min(windowHeight, HeightFor(plan.width));
  plan.x = (windowWidth - plan.width) / 2;
  plan.y = (windowHeight - plan.height) / 2;
  plan.factorX = NearestWholeFactor(static_cast<double>(plan.width) / frameWidth);
  plan.factorY = NearestWholeFactor(static_cast<double>(plan.height) / frameHeight);
  return plan;
}

WindowSize StartWindowSize(int frameHeight, int usableWidth, int usableHeight) {
  int roomHeight = usableHeight - kWindowDecorationHeight;
  for (int factor = kLargestFactor; factor >= 1; --factor) {
    int height = factor * frameHeight;
    if (height <= roomHeight && WidthFor(height) <= usableWidth) return {WidthFor(height), height};
  }
  int width = std::min(usableWidth, WidthFor(std::max(roomHeight, 1)));
  width = std::max(width, 1);
  return {width, std::max(HeightFor(width), 1)};
}

}  // namespace host
