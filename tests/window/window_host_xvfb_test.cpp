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

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "host/audio/audio_out.h"
#include "host/window/frame_scale.h"
#include "host/window/window_host.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "tests/common/run_program.h"
#include "tests/common/signal_handlers.h"
#include "tests/common/vga_writes.h"

namespace {

// Opens the window as the machine's host.
std::unique_ptr<host::WindowHost> OpenOn(pc::Machine& machine, std::string& error) {
  std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
  if (window) machine.SetHost(window.get());
  return window;
}

void PushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 modifiers = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

// What the close button sends.
void PushQuit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// Runs wait, which should return by itself; if it has not after half a minute, unblock
// ends it. Whether that was needed.
bool UnblockedByTheWatchdog(const std::function<void()>& wait,
                            const std::function<void()>& unblock) {
  std::atomic<bool> returned = false, unblocked = false;
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !returned; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!returned) unblocked = true, unblock();
  });
  wait();
  returned = true;
  watchdog.join();
  return unblocked;
}

class VirtualDisplay : public ::testing::Test {
 protected:
  virtual const char* ScreenSize() const { return "1024x768x24"; }
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // A server that could not start (a busy machine) is tried again before the test fails.
    for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) StartServer();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start in three attempts";
  }
  // Xvfb picks a free display itself and writes its number to the pipe once it serves. It
  // must not reset when its last client leaves: a window opened during the reset (a test's
  // second window, on a busy machine) finds no display.
  void StartServer() {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    server_ = fork();
    if (server_ == 0) {
      close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", ScreenSize(),
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number = ReadAll(ready[0], '\n');
    close(ready[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      return;
    }
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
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
    while (poll(&wait, 1, 60'000) > 0) {  // generous: a busy machine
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
    text[0] = 1, text[1] = 0x1E;     // cell 0,0: yellow block on blue
    text[2] = 2, text[3] = 0x1E;     // cell 1,0: nothing on blue
    qt_test::SetBorder(machine, 4);  // red border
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
    std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
    if (!window) return "no window: " + error;
    PushKey(SDLK_F1, SDL_SCANCODE_F1);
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

TEST_F(VirtualDisplay, FullScreenTogglesWithF11AndAltEnterAndTheKeysStayOurs) {
  std::string found = InWindowProcess([] {
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
    if (!window) return "no window: " + error;
    std::string states = window->Fullscreen() ? "full" : "windowed";
    PushKey(SDLK_F11, SDL_SCANCODE_F11);
    machine.WaitRetrace();
    machine.WaitRetrace();
    states += window->Fullscreen() ? " full" : " windowed";
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    machine.WaitRetrace();
    machine.WaitRetrace();
    states += window->Fullscreen() ? " full" : " windowed";
    states += machine.KeyWaiting() ? " (a key reached the program)" : "";
    window.reset();
    host::WindowOptions options;
    options.fullscreen = true;
    window = host::WindowHost::Open(machine, error, options);
    if (!window) return "no full-screen window: " + error;
    states += window->Fullscreen() ? ", started full" : ", started windowed";
    return states;
  });
  EXPECT_EQ(found, "windowed full windowed, started full");
}

TEST_F(VirtualDisplay, TheFinalScreenStaysUntilAKeyOrTheCloseButton) {
  std::string found = InWindowProcess([] {
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
    if (!window) return "no window: " + error;
    std::string report;
    // A modifier alone and the full-screen key leave the screen up; a key ends it. The keys
    // come from another thread after a while: until the last one the screen is kept.
    std::atomic<bool> keyPushed = false;
    std::thread typist([&keyPushed] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
      PushKey(SDLK_F11, SDL_SCANCODE_F11);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      keyPushed = true;
      PushKey(SDLK_a, SDL_SCANCODE_A);
    });
    window->KeepFinalScreen();
    report += keyPushed ? "kept until the key" : "left early";
    typist.join();
    report += window->Fullscreen() ? ", full screen" : ", windowed";
    // The close button ends it too.
    std::thread closer([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      PushQuit();
    });
    window->KeepFinalScreen();
    closer.join();
    report += machine.QuitRequested() ? ", closed" : ", not closed";
    // After the window was closed there is nothing to wait for: a wait would last until the
    // watchdog's key, long after.
    bool waited = UnblockedByTheWatchdog([&] { window->KeepFinalScreen(); },
                                         [] { PushKey(SDLK_a, SDL_SCANCODE_A); });
    report += waited ? ", waited" : ", no wait";
    return report;
  });
  EXPECT_EQ(found, "kept until the key, full screen, closed, no wait");
}

TEST_F(VirtualDisplay, ThePlayerKeepsItsLastScreenInTheWindowUntilASignalEndsIt) {
  // The usage text ends the run at once; the window shows it until the user is done, or
  // until a signal from outside ends it with the shell's status for that signal.
  const std::string player = qt_test::ProgramPath();
  if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "the player is not built";
  struct Case {
    const char* name;
    int signal;
    int status;
  } cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}, {"SIGINT", SIGINT, 130}};
  for (const Case& c : cases) {
    qt_test::ChildSetup setup;
    setup.argv = {player, "--window", "--audio=none", "/?"};
    setup.in = setup.out = setup.err = qt_test::Stream::kInherit;
    setup.environment = {{"DISPLAY", display_}, {"SDL_VIDEODRIVER", "x11"}};
    const pid_t child = qt_test::Start(setup).pid;
    // Once the player has taken the signal (its window is open), it is watched a while: the
    // usage text is up by then, and the window must stay.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0 && !qt_test::CatchesSignal(child, c.signal); ++i) {
      usleep(50'000);
      ended = waitpid(child, &status, WNOHANG);
    }
    for (int i = 0; i < 10 && ended == 0; ++i) {
      usleep(50'000);
      ended = waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << c.name << ": the window closed by itself";
    if (ended != 0) continue;
    kill(child, c.signal);
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": not an orderly end";
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
  }
}

TEST_F(VirtualDisplay, ASignalEndsTheRunAndIsToldApartFromTheCloseButton) {
  std::string found = InWindowProcess([] {
    signal(SIGHUP, SIG_IGN);  // as nohup leaves it: it must stay ignored
    auto handler = [](int number) {
      struct sigaction now = {};
      sigaction(number, nullptr, &now);
      return now.sa_handler == SIG_DFL ? "default" : now.sa_handler == SIG_IGN ? "ignored" : "ours";
    };
    auto later = [](const std::function<void()>& act) {
      return std::thread([act] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        act();
      });
    };
    std::string report;
    {
      // The close button: the run ends, no signal.
      pc::Machine machine;
      std::string error;
      std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
      if (!window) return "no window: " + error;
      report += std::string("TERM ") + handler(SIGTERM) + ", HUP " + handler(SIGHUP);
      std::thread closer = later(PushQuit);
      window->KeepFinalScreen();
      closer.join();
      report += machine.QuitRequested() ? "; closed" : "; not closed";
      report += ", signal " + std::to_string(window->EndingSignal());
    }
    report += std::string("; after: TERM ") + handler(SIGTERM);
    {
      // SIGTERM while the final screen waits for nothing but the user: it ends the wait.
      pc::Machine machine;
      std::string error;
      std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
      if (!window) return "no window: " + error;
      std::thread sender = later([] { kill(getpid(), SIGTERM); });
      // Were the signal not to end the wait, the close button would, long after.
      bool prompt = !UnblockedByTheWatchdog([&] { window->KeepFinalScreen(); }, PushQuit);
      sender.join();
      report += machine.QuitRequested() ? "; final screen ended" : "; final screen kept";
      report += prompt ? " at once" : " late";
      report += ", signal " + std::to_string(window->EndingSignal());
    }
    {
      // SIGINT during play: the frames stop; the first signal is the one told.
      pc::Machine machine;
      std::string error;
      std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
      if (!window) return "no window: " + error;
      std::thread sender = later([] {
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(getpid(), SIGTERM);
      });
      int frames = 0;
      try {
        for (; frames < 700; ++frames) machine.WaitRetrace();
      } catch (const pc::QuitRequest&) {
      }
      sender.join();
      report += frames < 700 ? "; play ended" : "; played on";
      report += ", signal " + std::to_string(window->EndingSignal());
    }
    return report;
  });
  EXPECT_EQ(found,
            "TERM ours, HUP ignored; closed, signal 0; after: TERM default; final screen ended at "
            "once, signal 15; play ended, signal 2");
}

TEST_F(VirtualDisplay, TheTitleNamesTheSongThatPlays) {
  std::string found = InWindowProcess([] {
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = OpenOn(machine, error);
    if (!window) return "no window: " + error;
    SDL_Window* shown = SDL_GetWindowFromID(1);
    if (shown == nullptr) return std::string("no window id");
    std::string titles = SDL_GetWindowTitle(shown);
    machine.SetSongName("march.hsc");
    machine.WaitRetrace();
    titles += " | " + std::string(SDL_GetWindowTitle(shown));
    window->SetNoSoundDevice(true);
    machine.WaitRetrace();
    titles += " | " + std::string(SDL_GetWindowTitle(shown));
    machine.SetSongName("");
    machine.WaitRetrace();
    titles += " | " + std::string(SDL_GetWindowTitle(shown));
    return titles;
  });
  EXPECT_EQ(found,
            "Quavertone | Quavertone - march.hsc | Quavertone - march.hsc (no sound device) | "
            "Quavertone");
}

// The window on a 1280 x 1024 display, where the 440 frame lines go to 880 (windowed) or
// 960 (full screen) screen lines and the 704 columns to 1173 or 1280.
class LargeVirtualDisplay : public VirtualDisplay {
 protected:
  const char* ScreenSize() const override { return "1280x1024x24"; }
};

// The strokes met along one line of the window: for each, how much light it holds (in
// pixels of full white) and its brightest pixel (0-1).
struct Stroke {
  double coverage = 0, peak = 0;
};
std::vector<Stroke> StrokesAlong(const std::vector<uint32_t>& argb, int width, int x0, int y0,
                                 int dx, int dy, int length, int channelShift = 8) {
  std::vector<Stroke> strokes;
  bool inside = false;
  for (int i = 0; i < length; ++i) {
    uint32_t pixel = argb[static_cast<size_t>(y0 + i * dy) * width + x0 + i * dx];
    double light = ((pixel >> channelShift) & 0xFF) / 255.0;
    if (light > 0.02) {
      if (!inside) strokes.emplace_back();
      inside = true;
      strokes.back().coverage += light;
      strokes.back().peak = std::max(strokes.back().peak, light);
    } else {
      inside = false;
    }
  }
  return strokes;
}

void WritePpm(const std::filesystem::path& path, const std::vector<uint32_t>& argb, int width,
              int height) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (uint32_t pixel : argb) {
    char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                   static_cast<char>(pixel)};
    out.write(rgb, 3);
  }
}

// The shots are taken from the renderer's back buffer. Under Xvfb the OpenGL renderer's
// read-back lags a resize by several frames (alternately 32 rows off), so the full-screen
// shot is taken with SDL's software renderer; the normal window with both.
std::string MeasureStrokes(const char* renderDriver, bool fullscreenToo) {
  return [renderDriver, fullscreenToo] {
    setenv("SDL_RENDER_DRIVER", renderDriver, 1);
    pc::Machine machine;
    // Glyph 1: a one-pixel vertical stroke in column 3 and a horizontal one in row 5, so that
    // the screen holds 80 vertical and 25 horizontal one-pixel strokes.
    std::array<uint8_t, 4096> font{};
    for (int row = 0; row < 16; ++row) font[16 + row] = row == 5 ? 0xFF : 0x10;
    machine.LoadFont(font.data(), 16, 256, 0);
    machine.SetCursorShape(0x20, 0x20);
    for (int cell = 0; cell < pc::kTextColumns * pc::kTextRows; ++cell) {
      machine.TextMemory()[cell * 2] = 1, machine.TextMemory()[cell * 2 + 1] = 0x0F;
    }
    std::string error;
    std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
    if (!window) return "no window: " + error;
    machine.SetHost(window.get());
    std::string report;
    for (const char* shot : {"normal", "fullscreen"}) {
      if (std::string(shot) == "fullscreen") {
        if (!fullscreenToo) break;
        window->ToggleFullscreen();
      }
      for (int i = 0; i < 10; ++i) machine.WaitRetrace();  // the window manager's resize
      std::vector<uint32_t> pixels;
      int width = 0, height = 0;
      if (!window->ReadPixels(pixels, width, height)) return std::string("no pixels");
      WritePpm(std::filesystem::path(QT_BINARY_DIR) / "window-shots" /
                   (std::string(renderDriver) + "-" + shot + ".ppm"),
               pixels, width, height);
      host::WindowHost::Placement at = window->FramePlacement();
      double scaleX = at.width / 704.0, scaleY = at.height / 440.0;
      // Down through column 6 of the first text column (beside the vertical stroke), and
      // across through row 10 of the first text row (below the horizontal one).
      int x = at.x + static_cast<int>((32 + 6.5) * scaleX);
      int y = at.y + static_cast<int>((20 + 10.5) * scaleY);
      std::vector<Stroke> rows = StrokesAlong(pixels, width, x, at.y, 0, 1, at.height);
      std::vector<Stroke> columns = StrokesAlong(pixels, width, at.x, y, 1, 0, at.width);
      auto spread = [](const std::vector<Stroke>& strokes, double& least, double& most,
                       double& dimmest) {
        least = 1e9, most = 0, dimmest = 1;
        for (const Stroke& s : strokes) {
          least = std::min(least, s.coverage), most = std::max(most, s.coverage);
          dimmest = std::min(dimmest, s.peak);
        }
      };
      double rowLeast, rowMost, rowDimmest, columnLeast, columnMost, columnDimmest;
      spread(rows, rowLeast, rowMost, rowDimmest);
      spread(columns, columnLeast, columnMost, columnDimmest);
      char line[320];
      std::snprintf(line, sizeof line,
                    "%s %dx%d picture %dx%d at %d,%d: %zu rows %.2f-%.2f px (scale %.2f, "
                    "dimmest %.2f), %zu columns %.2f-%.2f px (scale %.2f, dimmest %.2f)\n",
                    shot, width, height, at.width, at.height, at.x, at.y, rows.size(), rowLeast,
                    rowMost, scaleY, rowDimmest, columns.size(), columnLeast, columnMost, scaleX,
                    columnDimmest);
      report += line;
      bool even = rows.size() == 25 && columns.size() == 80 && rowMost - rowLeast <= 0.25 &&
                  columnMost - columnLeast <= 0.25 && rowDimmest >= 0.75 && columnDimmest >= 0.75 &&
                  std::abs(rowLeast - scaleY) <= 0.3 && std::abs(columnLeast - scaleX) <= 0.3;
      if (!even) report += "UNEVEN\n";
    }
    return report;
  }();
}

TEST_F(LargeVirtualDisplay, EveryLineAndColumnComesOutEvenNormalAndFullScreen) {
  for (const char* driver : {"software", "opengl"}) {
    bool fullscreenToo = std::string(driver) == "software";
    std::string found =
        InWindowProcess([driver, fullscreenToo] { return MeasureStrokes(driver, fullscreenToo); });
    std::printf("%s: %s", driver, found.c_str());
    EXPECT_EQ(found.find("UNEVEN"), std::string::npos) << driver << ": " << found;
    EXPECT_NE(found.find("normal 1173x880"), std::string::npos) << driver << ": " << found;
    if (fullscreenToo) {
      EXPECT_NE(found.find("fullscreen 1280x1024 picture 1280x960 at 0,32"), std::string::npos)
          << found;
    }
  }
}

// The player screen itself in the window: its "---" note fields (one-pixel dashes of the
// ROM font's "-") are measured down through one dash of each of the nine channel rows.
class Photographer final : public pc::Host {
 public:
  Photographer(pc::Machine& machine, host::WindowHost& window)
      : machine_(machine), window_(window) {}
  void EndFrame() override {
    window_.EndFrame();
    ++frames_;
    if (frames_ == 70 || frames_ == 140) Shoot(frames_ == 70 ? "normal" : "fullscreen");
    if (frames_ == 70) window_.ToggleFullscreen();
    if (frames_ == 141) {
      pc::KeyEvent esc{};
      esc.biosCode = pc::kKeyEsc;
      esc.scanCode = 0x01;
      machine_.DeliverKey(esc);
    }
  }
  void Sleep(uint32_t milliseconds) override { window_.Sleep(milliseconds); }
  std::string report;

 private:
  void Shoot(const std::string& shot) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!window_.ReadPixels(pixels, width, height)) {
      report += "no pixels ";
      return;
    }
    WritePpm(std::filesystem::path(QT_BINARY_DIR) / "window-shots" / ("player-" + shot + ".ppm"),
             pixels, width, height);
    host::WindowHost::Placement at = window_.FramePlacement();
    double scaleX = at.width / 704.0, scaleY = at.height / 440.0;
    // Column 70 holds the middle "-" of each channel's note field ("---" or "C-6"); down
    // through its middle pixel column, the red channel (the background is blue), each dash's
    // light in pixels of its own colour.
    int x = at.x + static_cast<int>((32 + 70 * 8 + 3.5) * scaleX);
    int top = at.y + static_cast<int>((20 + 11 * 16) * scaleY);
    int length = static_cast<int>(9 * 16 * scaleY);
    std::vector<Stroke> dashes = StrokesAlong(pixels, width, x, top, 0, 1, length, 16);
    double least = 1e9, most = 0;
    for (const Stroke& dash : dashes) {
      double thickness = dash.coverage / dash.peak;
      least = std::min(least, thickness), most = std::max(most, thickness);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s %dx%d: %zu dashes %.2f-%.2f px (scale %.2f)\n",
                  shot.c_str(), width, height, dashes.size(), least, most, scaleY);
    report += line;
    if (dashes.size() != 9 || most - least > 0.25) report += "UNEVEN\n";
  }
  pc::Machine& machine_;
  host::WindowHost& window_;
  int frames_ = 0;
};

TEST_F(LargeVirtualDisplay, ThePlayerScreensDashesAreEvenNormalAndFullScreen) {
  std::string found = InWindowProcess([] {
    setenv("SDL_RENDER_DRIVER", "software", 1);
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
    if (!window) return "no window: " + error;
    Photographer photographer(machine, *window);
    machine.SetHost(&photographer);
    std::string note;
    // The clock of live play without a device.
    std::unique_ptr<host::AudioOut> clock = host::AudioOut::Open(machine, {.disabled = true}, note);
    std::ostringstream banner;
    app::RunPlayer(machine, {std::string(QT_SOURCE_DIR) + "/songs/march.hsc"}, banner);
    clock.reset();
    machine.SetHost(nullptr);
    return photographer.report;
  });
  std::printf("%s", found.c_str());
  EXPECT_EQ(found.find("UNEVEN"), std::string::npos) << found;
  EXPECT_NE(found.find("normal 1173x880: 9 dashes"), std::string::npos) << found;
  EXPECT_NE(found.find("fullscreen 1280x1024: 9 dashes"), std::string::npos) << found;
}

TEST(FrameScale, WholeFactorsAndTheSmoothStep) {
  struct Case {
    double ratio;
    int factor;
  } factors[] = {{0.5, 1},  {1.0, 1}, {1.09, 1}, {1.45, 2}, {1.82, 2}, {2.0, 2},
                 {2.18, 2}, {2.5, 3}, {3.0, 3},  {5.45, 5}, {40.0, 8}};
  for (const Case& c : factors) EXPECT_EQ(host::NearestWholeFactor(c.ratio), c.factor) << c.ratio;

  struct Plan {
    int windowWidth, windowHeight;
    host::ScalePlan plan;
  } plans[] = {
      {1280, 1024, {0, 32, 1280, 960, 2, 2}},  // letterboxed above and below
      {1600, 900, {200, 0, 1200, 900, 2, 2}},  // pillarboxed at the sides
      {1173, 880, {0, 0, 1173, 880, 2, 2}},   {704, 528, {0, 0, 704, 528, 1, 1}},
      {300, 200, {16, 0, 267, 200, 1, 1}},
  };
  for (const Plan& c : plans) {
    host::ScalePlan got = host::PlanScale(704, 440, c.windowWidth, c.windowHeight);
    EXPECT_EQ(got.x, c.plan.x) << c.windowWidth;
    EXPECT_EQ(got.y, c.plan.y) << c.windowWidth;
    EXPECT_EQ(got.width, c.plan.width) << c.windowWidth;
    EXPECT_EQ(got.height, c.plan.height) << c.windowWidth;
    EXPECT_EQ(got.factorX, c.plan.factorX) << c.windowWidth;
    EXPECT_EQ(got.factorY, c.plan.factorY) << c.windowWidth;
  }

  struct Start {
    int usableWidth, usableHeight;
    host::WindowSize size;
  } starts[] = {
      {1280, 1024, {1173, 880}},   // two frame lines per text line
      {1173, 944, {1173, 880}},    // two, with not a pixel to spare either way
      {1920, 1080, {1173, 880}},   // three would not leave room for the title bar
      {3840, 2160, {2347, 1760}},  // four
      {1024, 768, {587, 440}},
      {500, 400, {448, 336}},  // not even one multiple: the largest that fits
  };
  for (const Start& c : starts) {
    host::WindowSize got = host::StartWindowSize(440, c.usableWidth, c.usableHeight);
    EXPECT_EQ(got.width, c.size.width) << c.usableWidth;
    EXPECT_EQ(got.height, c.size.height) << c.usableWidth;
  }
}

}  // namespace
