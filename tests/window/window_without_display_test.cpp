// The window host where no display answers: SDL would fall back to a driver that shows
// nothing, and the run would go on unseen with no way to leave it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/window/window_host.h"
#include "pc/machine.h"
#include "tests/common/run_program.h"

namespace {

// Opens the window in a child process (SDL's state stays there) with the given driver list
// and DISPLAY (none when null).
std::string OpenWithDrivers(const char* drivers, const char* display = nullptr) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    unsetenv("DISPLAY");
    if (display != nullptr) setenv("DISPLAY", display, 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", drivers, 1);
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
    std::string found = window ? "opened" : "refused: " + error;
    (void)!write(report[1], found.data(), found.size());
    _exit(0);
  }
  close(report[1]);
  std::string found;
  char bytes[256];
  for (ssize_t n; (n = read(report[0], bytes, sizeof bytes)) > 0;) {
    found.append(bytes, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) found += " (the child died)";
  return found;
}

TEST(WindowWithoutDisplay, AFallbackThatDrawsNowhereIsRefused) {
  // x11 finds no display, so SDL would settle for the offscreen driver.
  EXPECT_EQ(OpenWithDrivers("x11,offscreen"),
            "refused: no display to open a window on (DISPLAY is not set)");
  // A display number that no server serves (they stop well below this one).
  EXPECT_EQ(OpenWithDrivers("x11,offscreen", ":9876"),
            "refused: no display to open a window on (the one DISPLAY names does not answer)");
}

// The program says why it stops, and nothing about a sound it was never going to play.
TEST(WindowWithoutDisplay, TheProgramsOnlyLineIsTheDisplaysError) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11,offscreen "
      "SDL_AUDIODRIVER=no-such-driver " +
      qt_test::ProgramPath() + " --window " + QT_SOURCE_DIR + "/songs/march.hsc 2>&1 >/dev/null";
  const qt_test::ProgramRun run = qt_test::RunShell(command);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "quavertone: no display to open a window on (DISPLAY is not set)\n");
}

TEST(WindowWithoutDisplay, TheOffscreenDriverServesWhenNamed) {
  EXPECT_EQ(OpenWithDrivers("offscreen"), "opened");
}

TEST(WindowWithoutDisplay, NothingFromBelowSdlComesBeforeOurMessage) {
  // Without XDG_RUNTIME_DIR, looking for Wayland makes libwayland complain on stderr.
  int report[2], err[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  if (child == 0) {
    close(report[0]), close(err[0]);
    dup2(err[1], STDERR_FILENO);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("SDL_VIDEODRIVER");
    pc::Machine machine;
    std::string error;
    std::unique_ptr<host::WindowHost> window = host::WindowHost::Open(machine, error);
    std::string found = window ? "opened" : "refused";
    (void)!write(report[1], found.data(), found.size());
    _exit(0);
  }
  close(report[1]), close(err[1]);
  std::string found, said;
  char bytes[256];
  for (ssize_t n; (n = read(report[0], bytes, sizeof bytes)) > 0;) found.append(bytes, n);
  for (ssize_t n; (n = read(err[0], bytes, sizeof bytes)) > 0;) said.append(bytes, n);
  close(report[0]), close(err[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(found, "refused");
  EXPECT_EQ(said, "");
}

}  // namespace
