#pragma once
// How a frame is scaled into the window so that every source line gets the same height and
// every source column the same width: a first step by whole factors (nearest neighbour,
// exact), then one smooth step to the 4:3 size on screen (bilinear, less than half a factor
// either way). Pure.
namespace host {

// The picture is shown 4:3, as a VGA monitor shows both 640 x 400 and 320 x 200.
inline constexpr int kAspectWidth = 4, kAspectHeight = 3;
// A window manager's title bar and frame, kept free when the start window is chosen.
inline constexpr int kWindowDecorationHeight = 64;

struct ScalePlan {
  int x = 0, y = 0, width = 0, height = 0;  // the picture in the window (letterboxed)
  int factorX = 1, factorY = 1;             // the whole factors of the first step
};

// The whole factor nearest to a ratio (on a log scale, so that the smooth step after it
// stays within sqrt of the next factor), at least 1.
int NearestWholeFactor(double ratio);

// The frame of frameWidth x frameHeight in a window of windowWidth x windowHeight pixels:
// the largest 4:3 picture that fits, centred, and the first step's factors.
ScalePlan PlanScale(int frameWidth, int frameHeight, int windowWidth, int windowHeight);

struct WindowSize {
  int width = 0, height = 0;
};

// The window to start with, for a frame frameHeight pixels high, on a display of
// usableWidth x usableHeight: the largest 4:3
// window whose height is a whole multiple of the frame's (so the lines come out exact),
// leaving room for the window's decorations; the largest 4:3 window that fits when not even
// one multiple does.
WindowSize StartWindowSize(int frameHeight, int usableWidth, int usableHeight);

}  // namespace host
