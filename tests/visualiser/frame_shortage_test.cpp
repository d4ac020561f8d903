// When the heap cannot give the 64,000-byte frame, the visualiser leaves the player screen
// as it is. The shortage is made by failing the frame's own allocation in this program.
#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "console/console.h"
#include "display/mode13h.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "display/visualiser.h"
#include "host/headless/headless_host.h"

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
  pc::Machine machine;
  host::HeadlessHost host{machine};
  pc::Runtime runtime;
  console::Console console{machine, runtime, {}};
  display::TextScreen screen{machine};
  display::PlayerScreen playerScreen{console, screen};
  display::Mode13h mode13h{machine};
  std::ostringstream banner;
  mode13h.Initialise(banner);
  app::PlayerOptions options;
  bool used = false;
  replayer::ReplayStatus status;
  display::Visualiser visualiser{
      mode13h, screen, playerScreen, [&]() -> const replayer::ReplayStatus& { return status; },
      options, used};
  playerScreen.DrawPlayerScreen(0);
  const std::string before = host::TextSnapshot(machine);
  const uint64_t frames = machine.FrameCount();

  failFrameAllocation = true;
  EXPECT_FALSE(mode13h.AllocFrame());
  visualiser.RunVisualiser();
  failFrameAllocation = false;

  EXPECT_TRUE(used);
  EXPECT_EQ(machine.VideoMode(), 3);
  EXPECT_EQ(host::TextSnapshot(machine), before);
  EXPECT_EQ(machine.FrameCount(), frames);
  EXPECT_FALSE(mode13h.FrameAllocated());
  EXPECT_TRUE(mode13h.DrawingToScreen());
}

}  // namespace
