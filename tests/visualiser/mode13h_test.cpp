// The Mode 13h layer: circles, pixels, the palette ports, the frame and the banner.
#include "display/mode13h.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>

#include "pc/machine.h"

namespace {

using Pixel = std::pair<int, int>;

// The layer draws into the machine, so tests can read the result back from the machine's video
// memory and DAC. The machine is declared before the layer, which is constructed from it.
class Mode13hTest : public ::testing::Test {
 protected:
  Mode13hTest() { mode13h.Initialise(output); }

  // Only colour 0 counts as unlit, so the set tells where something was drawn but not in which
  // colour. Offset 63999 becomes (319, 199).
  std::set<Pixel> Lit(const uint8_t* pixels) const {
    std::set<Pixel> lit;
    for (int i = 0; i < pc::kGraphicsBytes; ++i) {
      if (pixels[i] != 0) lit.insert({i % pc::kGraphicsWidth, i / pc::kGraphicsWidth});
    }
    return lit;
  }

  pc::Machine machine;
  std::ostringstream output;
  display::Mode13h mode13h{machine};
};

TEST_F(Mode13hTest, WritesTheBannerLineAtStart) {
  EXPECT_EQ(output.str(), "\u25A0 Mode13h Unit by Vexel/TiNFOiL ORCHARDS\n");
}

TEST_F(Mode13hTest, CircleShapes) {
  struct Case {
    int16_t r;
    std::set<Pixel> pixels;  // relative to the centre
  };
  // From 0 downwards the four pixels move out again, to a distance of 1 - r: 0 gives 1, -1 gives 2
  // and -26 gives 27. Radii 1 and 0 look the same.
  const Case cases[] = {
      {2,
       {{0, 2},
        {0, -2},
        {2, 0},
        {-2, 0},
        {1, 2},
        {-1, 2},
        {1, -2},
        {-1, -2},
        {2, 1},
        {-2, 1},
        {2, -1},
        {-2, -1}}},
      {1, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
      {0, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
      {-1, {{0, 2}, {0, -2}, {2, 0}, {-2, 0}}},
      {-26, {{0, 27}, {0, -27}, {27, 0}, {-27, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    // Setting the mode has to blank the screen between cases: pixels left from r = 2 would
    // otherwise fail the exact comparison for r = 1.
    machine.SetVideoMode(pc::kGraphicsMode);
    mode13h.DrawCircle(100, 100, c.r, 1);
    std::set<Pixel> relative;
    for (auto [x, y] : Lit(machine.Graphics())) relative.insert({x - 100, y - 100});
    EXPECT_EQ(relative, c.pixels);
  }
}

TEST_F(Mode13hTest, LargerCirclesAreClosedRings) {
  mode13h.DrawCircle(160, 100, 40, 7);
  for (auto [x, y] : Lit(machine.Graphics())) {
    double d2 = (x - 160) * (x - 160) + (y - 100) * (y - 100);
    // The squared distance may be off by 80, which lets the true distance run from about 39 to 41.
    EXPECT_NEAR(d2, 1600.0, 80.0);
  }
  // An empty screen would pass the loop, so the rightmost and topmost pixels are checked by
  // position.
  EXPECT_EQ(machine.Graphics()[100 * 320 + 200], 7);
  EXPECT_EQ(machine.Graphics()[60 * 320 + 160], 7);
}

TEST_F(Mode13hTest, PutPixelIgnoresCoordinatesOutsideTheScreen) {
  // (320, 0) needs a check on x itself: its offset 320 lies inside the buffer and would light (0,
  // 1). (0, 200) is offset 64000, one past the end.
  const Pixel outside[] = {{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {32767, 32767}, {-32768, 5}};
  for (auto [x, y] : outside) {
    mode13h.PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 5);
  }
  EXPECT_TRUE(Lit(machine.Graphics()).empty());
  mode13h.PutPixel(319, 199, 5);
  mode13h.PutPixel(0, 0, 6);
  EXPECT_EQ(machine.Graphics()[63999], 5);
  EXPECT_EQ(machine.Graphics()[0], 6);
  // A circle partly off the screen draws the part that is on it.
  mode13h.DrawCircle(0, 0, 10, 3);
  EXPECT_EQ(machine.Graphics()[10], 3);
}

TEST_F(Mode13hTest, PaletteEntryGoesThroughTheDacPorts) {
  mode13h.SetPaletteEntry(200, 10, 20, 30);
  // Three bytes an entry: 200 * 3 = 600 is the red one, then green and blue.
  EXPECT_EQ(machine.Dac()[600], 10);
  EXPECT_EQ(machine.Dac()[601], 20);
  EXPECT_EQ(machine.Dac()[602], 30);
}

TEST_F(Mode13hTest, TheFrameBecomesTheTargetOnlyWhileAllocated) {
  mode13h.SwapTarget();  // no frame: nothing changes
  EXPECT_TRUE(mode13h.DrawingToScreen());
  mode13h.FreeFrame();
  EXPECT_FALSE(mode13h.FrameAllocated());

  ASSERT_TRUE(mode13h.AllocFrame());
  ASSERT_NE(mode13h.OffscreenFrame(), nullptr);
  EXPECT_TRUE(Lit(mode13h.OffscreenFrame()).empty());
  mode13h.SwapTarget();
  mode13h.FillTarget(9);
  mode13h.PutPixel(3, 4, 1);
  EXPECT_EQ(mode13h.OffscreenFrame()[4 * 320 + 3], 1);
  EXPECT_EQ(mode13h.OffscreenFrame()[63999], 9);
  EXPECT_TRUE(Lit(machine.Graphics()).empty());

  mode13h.SwapTarget();
  mode13h.FillTarget(2);
  EXPECT_EQ(machine.Graphics()[12345], 2);
  mode13h.SwapTarget();
  mode13h.FreeFrame();  // freed while it was the target: drawing goes back to the screen
  EXPECT_EQ(mode13h.OffscreenFrame(), nullptr);
  EXPECT_TRUE(mode13h.DrawingToScreen());
  mode13h.PutPixel(1, 1, 4);
  EXPECT_EQ(machine.Graphics()[321], 4);
}

}  // namespace
