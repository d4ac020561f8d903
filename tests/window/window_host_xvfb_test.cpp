// The window on a virtual X display: open it, present a frame, read its pixels back.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "host/window/window_host.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace {

class VirtualDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Xvfb picks a free display itself and writes its number to the pipe once it serves.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    while (poll(&fd, 1, 10'000) > 0) {
      char byte;
      if (read(ready[0], &byte, 1) != 1 || byte == '\n') break;
      number += byte;
    }
    close(ready[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  std::string display_;
  pid_t server_ = -1;
};

TEST_F(VirtualDisplay, PresentedFrameShowsTheGlyphs) {
  pc::Machine machine;
  // A font whose glyph 1 is a full block and glyph 2 is empty.
  std::array<uint8_t, 4096> font{};
  for (int row = 0; row < 16; ++row) font[1 * 16 + row] = 0xFF;
  machine.LoadFont(font.data(), 16, 256, 0);
  machine.SetCursorShape(0x20, 0x20);
  uint8_t* text = machine.TextMemory();
  text[0] = 1, text[1] = 0x1E;                      // cell 0,0: yellow block on blue
  text[2] = 2, text[3] = 0x1E;                      // cell 1,0: nothing on blue
  machine.Out(0x3C0, 0x31), machine.Out(0x3C0, 4);  // red border
  std::string error;
  std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
  ASSERT_TRUE(window) << error;
  machine.SetHost(window.get());
  machine.WaitRetrace();
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(window->ReadPixels(pixels, width, height));
  host::WindowHost::Placement at = window->FramePlacement();
  ASSERT_GT(at.width, 0);
  // The frame is 704 x 440 with the 640 x 400 text at (32, 20); map a frame point to the window.
  auto pixel = [&](double frameX, double frameY) {
    int x = at.x + static_cast<int>(frameX * at.width / 704);
    int y = at.y + static_cast<int>(frameY * at.height / 440);
    return pixels[y * width + x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(32 + 4, 20 + 8), 0xFFFF55u);  // inside the block: yellow
  EXPECT_EQ(pixel(40 + 4, 20 + 8), 0x0000AAu);  // the empty glyph: blue background
  EXPECT_EQ(pixel(10, 200), 0xAA0000u);         // the border: red
  window->Finish();
}

TEST_F(VirtualDisplay, KeysArriveAndClosingEndsTheRun) {
  pc::Machine machine;
  std::string error;
  std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
  ASSERT_TRUE(window) << error;
  machine.SetHost(window.get());
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = SDL_SCANCODE_F1;
  event.key.keysym.sym = SDLK_F1;
  SDL_PushEvent(&event);
  machine.WaitRetrace();
  ASSERT_TRUE(machine.KeyWaiting());
  EXPECT_EQ(machine.ReadKey(), pc::kKeyF1);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_THROW(machine.WaitRetrace(), pc::QuitRequest);
  EXPECT_TRUE(machine.QuitRequested());
}

}  // namespace
