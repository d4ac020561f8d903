// The window on a virtual X display: open it, present a frame, read its pixels back, take
// keys and the close request. The SDL side runs in a child process: the X and GL client
// libraries keep allocations for the life of a process, which must not count as this
// program's leaks, and each run starts with SDL fresh.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    std::string number = ReadAll(ready[0], '\n');
    close(ready[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    display_ = ":" + number;
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  static std::string ReadAll(int fd, char end = 0) {
    std::string text;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 20'000) > 0) {
      char byte;
      if (read(fd, &byte, 1) != 1 || (end != 0 && byte == end)) break;
      text += byte;
    }
    return text;
  }

  // Runs body in a child process on the virtual display and gives back what it reported.
  std::string InWindowProcess(const std::function<std::string()>& body) {
    int report[2];
    if (pipe(report) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      std::string found = body();
      (void)!write(report[1], found.data(), found.size());
      _exit(0);
    }
    close(report[1]);
    std::string found = ReadAll(report[0]);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) found += " (the window process died)";
    return found;
  }

  std::string display_;
  pid_t server_ = -1;
};

TEST_F(VirtualDisplay, PresentedFrameShowsTheGlyphs) {
  std::string found = InWindowProcess([] {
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
    if (!window) return "no window: " + error;
    machine.SetHost(window.get());
    machine.WaitRetrace();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!window->ReadPixels(pixels, width, height)) return std::string("no pixels");
    host::WindowHost::Placement at = window->FramePlacement();
    // The frame is 704 x 440 with the 640 x 400 text at (32, 20): a frame point in the window.
    auto pixel = [&](int frameX, int frameY) {
      int x = at.x + frameX * at.width / 704;
      int y = at.y + frameY * at.height / 440;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06X", pixels[y * width + x] & 0xFFFFFF);
      return std::string(hex);
    };
    // Inside the block, in the empty glyph, in the border.
    return pixel(32 + 4, 20 + 8) + " " + pixel(40 + 4, 20 + 8) + " " + pixel(10, 200);
  });
  EXPECT_EQ(found, "FFFF55 0000AA AA0000");  // yellow, blue background, red border
}

TEST_F(VirtualDisplay, KeysArriveAndClosingEndsTheRun) {
  std::string found = InWindowProcess([] {
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
    if (!window) return "no window: " + error;
    machine.SetHost(window.get());
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_F1;
    event.key.keysym.sym = SDLK_F1;
    SDL_PushEvent(&event);
    machine.WaitRetrace();
    char key[8];
    std::snprintf(key, sizeof key, "%04X", machine.KeyWaiting() ? machine.ReadKey() : 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::string ending = "went on";
    try {
      machine.WaitRetrace();
    } catch (const pc::QuitRequest&) {
      ending = "quit";
    }
    return std::string(key) + " " + ending;
  });
  EXPECT_EQ(found, "3B00 quit");
}

}  // namespace
