// When the heap cannot give the 64,000-byte frame, the visualiser leaves the player screen
// as it is. The shortage is made by failing the frame's own allocation in this program.
#include <gtest/gtest.h>

#include <new>

#include "tests/common/visualiser_rig.h"

namespace {
bool failFrameAllocation = false;
}  // namespace

// Only the nothrow form is replaced; it hands everything else to the ordinary operator, so
// allocation and release stay paired (also under the sanitizers).
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failFrameAllocation && size == static_cast<std::size_t>(pc::kGraphicsBytes)) {
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

TEST(FrameShortageTest, StaysOnThePlayerScreen) {
  VisualiserRig rig;
  rig.playerScreen.DrawPlayerScreen(display::ScreenLayout::kFull);
  const std::string before = host::TextSnapshot(rig.machine);
  const uint64_t frames = rig.machine.FrameCount();

  failFrameAllocation = true;
  EXPECT_FALSE(rig.mode13h.AllocFrame());
  rig.visualiser.RunVisualiser();
  failFrameAllocation = false;

  EXPECT_TRUE(rig.visualiser.Used());
  EXPECT_EQ(rig.machine.VideoMode(), 3);
  EXPECT_EQ(host::TextSnapshot(rig.machine), before);
  EXPECT_EQ(rig.machine.FrameCount(), frames);
  EXPECT_FALSE(rig.mode13h.FrameAllocated());
  EXPECT_TRUE(rig.mode13h.DrawingToScreen());
}

}  // namespace
