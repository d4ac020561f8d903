// The visualiser on the virtual framebuffer, pass by pass, with a scripted status.
#include "display/visualiser.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/common/visualiser_rig.h"

namespace {

using Pixel = std::pair<int, int>;

constexpr int kWidth = pc::kGraphicsWidth;

// The centre of the shape of screen channel c (1-9).
Pixel Centre(int channel) {
  // Channels fill a 3 by 3 grid row by row, 64 pixels apart: channel 5 is at (159, 99), channel 9
  // at (223, 163).
  return {95 + ((channel - 1) % 3) * 64, 35 + ((channel - 1) / 3) * 64};
}

// The match is exact, so asking for colour 1 finds freshly drawn pixels and leaves out older ones,
// which ageing has moved on to 9, 17 and so on.
std::set<Pixel> PixelsOf(const uint8_t* pixels, uint8_t colour) {
  std::set<Pixel> found;
  for (int i = 0; i < pc::kGraphicsBytes; ++i) {
    if (pixels[i] == colour) found.insert({i % kWidth, i / kWidth});
  }
  return found;
}

std::set<Pixel> FourAround(Pixel centre, int distance) {
  auto [x, y] = centre;
  return {{x - distance, y}, {x + distance, y}, {x, y - distance}, {x, y + distance}};
}

// Run drives the visualiser with a scripted status, and the frame observer records what each
// presented graphics frame looked like. The recordings are needed because RunVisualiser frees its
// frame and returns to text mode before a test can look.
class VisualiserTest : public ::testing::Test, protected VisualiserRig {
 protected:
  VisualiserTest() {
    // snapshots[k] is the screen presented after pass k (snapshots[0]: before the first).
    host.SetFrameObserver([this](pc::Machine& m) {
      if (m.VideoMode() != 0x13) return;
      snapshots.emplace_back(m.Graphics(), m.Graphics() + pc::kGraphicsBytes);
      borderChanges.push_back(m.BorderChanges());
      borderAtRetrace.push_back(m.BorderRgb());
      dac = m.Dac();
      const uint8_t* frame = mode13h.OffscreenFrame();
      if (frame) lastFrame.assign(frame, frame + pc::kGraphicsBytes);
    });
  }

  // Runs the visualiser; levels(pass) gives the status of each pass (1, 2, ...); a key
  // arrives during the given pass, which is the last and is never presented.
  void Run(std::function<void(int, replayer::ReplayStatus&)> levels, int passes) {
    int pass = 0;
    machine.Keys().Clear();  // the key that ended an earlier run
    onPoll = [&] {
      ++pass;
      // Channels start out idle (0xFF is above 20), so a script sets only those it needs and
      // nothing carries over from the pass before.
      status.Level.fill(0xFF);
      levels(pass, status);
      borderInPass.push_back(machine.BorderRgb());
    };
    // The frame number is relative, so a test can call Run more than once. With passes = 3 the
    // frames presented are snapshots[0] to snapshots[2], and the third pass sees the key.
    host.PressAt(machine.FrameCount() + static_cast<uint64_t>(passes), pc::kKeyF1);
    visualiser.RunVisualiser();
    passesRun = pass;
  }

  std::vector<std::vector<uint8_t>> snapshots;
  std::vector<std::vector<pc::Machine::BorderChange>> borderChanges;
  std::vector<pc::Rgb> borderAtRetrace;
  std::vector<pc::Rgb> borderInPass;
  std::array<uint8_t, 256 * 3> dac{};
  std::vector<uint8_t> lastFrame;
  int passesRun = 0;
};

TEST_F(VisualiserTest, FirstPassShowsBlackAndShapesAppearOnTheNextPass) {
  // Three passes are the least that show a shape: what pass 1 draws stays in the frame, and pass 2
  // copies it to the screen, in snapshots[2].
  Run([](int, replayer::ReplayStatus& s) { s.Level.fill(15); }, 3);
  ASSERT_GE(snapshots.size(), 3u);
  EXPECT_TRUE(PixelsOf(snapshots[0].data(), 0).size() == pc::kGraphicsBytes);
  EXPECT_TRUE(PixelsOf(snapshots[1].data(), 0).size() == pc::kGraphicsBytes);
  EXPECT_EQ(PixelsOf(snapshots[2].data(), 1).size(), 9u * 12u);
}

TEST_F(VisualiserTest, LevelFifteenHeldShowsARingOfTwelveInTheBrightestColour) {
  Run(
      [](int, replayer::ReplayStatus& s) {
        s.Level[4] = 15;  // screen channel 5, the centre of the grid
      },
      6);
  auto lit = PixelsOf(snapshots.back().data(), 1);
  ASSERT_EQ(lit.size(), 12u);
  auto [xc, yc] = Centre(5);
  for (auto [x, y] : lit) {
    int d2 = (x - xc) * (x - xc) + (y - yc) * (y - yc);
    EXPECT_TRUE(d2 == 4 || d2 == 5) << x << "," << y;
  }
  EXPECT_EQ(dac[1 * 3 + 0], 0);
  EXPECT_EQ(dac[1 * 3 + 1], 63);
  EXPECT_EQ(dac[1 * 3 + 2], 63);
}

TEST_F(VisualiserTest, LowerLevelsGiveFourPixelsFlyingOutward) {
  struct Case {
    int channel;
    uint8_t level;
    std::set<Pixel> shown;
  };
  std::set<Pixel> topOfChannel1AtLevel1 = FourAround(Centre(1), 27);
  topOfChannel1AtLevel1.erase({95, 8});  // row 8 is drawn into the frame but never copied
  // The distance from the centre is 29 - 2 * level: level 14 gives 1, 7 gives 15 and 1 gives 27.
  const Case cases[] = {
      {5, 14, FourAround(Centre(5), 1)},
      {5, 13, FourAround(Centre(5), 3)},
      {5, 1, FourAround(Centre(5), 27)},
      {9, 7, FourAround(Centre(9), 15)},
      {3, 10, FourAround(Centre(3), 9)},
      {1, 1, topOfChannel1AtLevel1},
      {2, 21, {}},  // above 20 counts as idle
      {2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " level " << int(c.level));
    snapshots.clear();
    Run([&](int, replayer::ReplayStatus& s) { s.Level[c.channel - 1] = c.level; }, 3);
    EXPECT_EQ(PixelsOf(snapshots.back().data(), 1), c.shown);
  }
}

TEST_F(VisualiserTest, PixelsAgeThroughTheFadeAndEndBlack) {
  // One shape only, in pass 1; a level of 0 afterwards draws nothing over it, so its pixels can be
  // followed as they age.
  Run([](int pass, replayer::ReplayStatus& s) { s.Level[4] = pass == 1 ? 14 : 0; }, 20);
  auto [xc, yc] = Centre(5);
  size_t at = static_cast<size_t>(yc * kWidth + xc + 1);
  std::vector<int> seen;
  for (size_t k = 2; k < snapshots.size(); ++k) seen.push_back(snapshots[k][at]);
  std::vector<int> expected;
  // Each pass adds 8: 1, 9, 17, up to 121 in the sixteenth snapshot looked at. The next step, 129,
  // is not copied, so the screen keeps 121.
  for (int m = 0; m <= 15; ++m) expected.push_back(1 + 8 * m);
  while (expected.size() < seen.size()) expected.push_back(121);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(lastFrame[at], 129);  // aged past the copied range, so it stays put
  // The fade as the DAC shows it: green and blue 63, 59, ..., 7, then black at 121.
  for (int m = 0; m <= 15; ++m) {
    int entry = 1 + 8 * m;
    // The level falls by 4 a step down to 7 at entry 113; entry 121 is 0 where the formula would
    // give 3, so a pixel left on the screen at 121 is invisible.
    int expectedLevel = m == 15 ? 0 : 63 - 4 * m;
    EXPECT_EQ(dac[entry * 3 + 1], expectedLevel) << "entry " << entry;
    EXPECT_EQ(dac[entry * 3 + 2], expectedLevel) << "entry " << entry;
  }
}

TEST_F(VisualiserTest, TopTenRowsStayBlack) {
  Run([](int, replayer::ReplayStatus& s) { s.Level.fill(1); }, 8);
  for (const auto& shot : snapshots) {
    for (int i = 0; i < 10 * kWidth; ++i) ASSERT_EQ(shot[static_cast<size_t>(i)], 0) << i;
  }
  // The top pixel of channel 1 at level 1 is in the frame, never copied and so never aged.
  EXPECT_EQ(lastFrame[8 * kWidth + 95], 1);
}

TEST_F(VisualiserTest, KeyEndsAfterThePassAndStaysWaiting) {
  Run([](int, replayer::ReplayStatus& s) { s.Level.fill(15); }, 4);
  EXPECT_EQ(passesRun, 4);
  EXPECT_TRUE(visualiser.Used());
  ASSERT_TRUE(machine.KeyWaiting());
  EXPECT_EQ(machine.Keys().Peek(), pc::kKeyF1);
  EXPECT_EQ(machine.VideoMode(), 3);
  EXPECT_EQ(mode13h.OffscreenFrame(), nullptr);
  EXPECT_TRUE(mode13h.DrawingToScreen());
  // The player screen is back: something other than blanks in text memory.
  EXPECT_NE(host::TextRows(machine).find_first_not_of(" \n"), std::string::npos);
}

TEST_F(VisualiserTest, RasterTimeShowsCyanWhileAPassWorksAndBlackAtTheRetrace) {
  options.RasterTime = true;
  Run([](int, replayer::ReplayStatus&) {}, 4);
  for (const pc::Rgb& rgb : borderInPass) {
    EXPECT_EQ(rgb.r, 0);
    EXPECT_EQ(rgb.g, 56);
    EXPECT_EQ(rgb.b, 56);
  }
  ASSERT_GE(borderChanges.size(), 3u);
  // Frame 0 comes before the first pass, so its changes are not looked at.
  for (size_t k = 1; k < borderChanges.size(); ++k) {
    ASSERT_EQ(borderChanges[k].size(), 2u);
    EXPECT_EQ(borderChanges[k][0].colour, 15);
    EXPECT_EQ(borderChanges[k][1].colour, 0);
    EXPECT_EQ(borderAtRetrace[k].g, 0);
  }
}

TEST_F(VisualiserTest, WithoutRasterTimeTheBorderIsLeftAlone) {
  Run([](int, replayer::ReplayStatus&) {}, 3);
  for (const auto& changes : borderChanges) EXPECT_TRUE(changes.empty());
}

TEST_F(VisualiserTest, QuitWhileRunningGivesTheFrameBack) {
  // The quit leaves RunVisualiser as an exception, past its normal end, so the frame has to be
  // released on that path too.
  onPoll = [&] { machine.RequestQuit(); };
  EXPECT_THROW(visualiser.RunVisualiser(), pc::QuitRequest);
  EXPECT_FALSE(mode13h.FrameAllocated());
  EXPECT_TRUE(mode13h.DrawingToScreen());
}

TEST(FadeCopyTest, CopiesAndAgesOnlyTheLitRangeBelowRowTen) {
  // The screen starts at 50, a value no case puts in the frame, so an unchanged 50 shows that the
  // byte was not copied.
  std::vector<uint8_t> frame(pc::kGraphicsBytes, 0), screen(pc::kGraphicsBytes, 50);
  struct Case {
    int offset;
    uint8_t before, frameAfter, screenAfter;
  };
  // Offset 3200 is the first of row 10. From there on, 1 to 127 are copied and then raised by 8 in
  // the frame (127 becomes 135); 0 and values from 128 upwards are left alone, so 255 does not
  // wrap round to 7.
  const Case cases[] = {
      {3199, 1, 1, 50},     {3200, 1, 9, 1},      {5000, 0, 0, 50},       {5001, 127, 135, 127},
      {5002, 128, 128, 50}, {5003, 255, 255, 50}, {63999, 121, 129, 121}, {40000, 129, 129, 50},
  };
  for (const Case& c : cases) frame[static_cast<size_t>(c.offset)] = c.before;
  display::FadeCopy(frame.data(), screen.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(frame[static_cast<size_t>(c.offset)], c.frameAfter);
    EXPECT_EQ(screen[static_cast<size_t>(c.offset)], c.screenAfter);
  }
}

}  // namespace
