// The modes that need no display and no sound device start no SDL subsystem at all (SDL's
// audio subsystem alone keeps a thread that probes for devices every few seconds).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

// The SDL starts that the run made, one line each; the run's status in `status`.
std::string SdlStartsOf(const std::string& arguments, const std::string& environment, int& status) {
  const std::string base = testing::TempDir() + "/" + std::to_string(getpid()) + "_sdl";
  const std::string log = base + ".log";
  std::remove(log.c_str());
  // The sanitizers' runtime wants to come first; the trap is preloaded after it.
  const std::string command = "cd " + testing::TempDir() + " && " + environment +
                              " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0" +
                              " QT_SDL_INIT_LOG=" + log + " LD_PRELOAD=" + QT_SDL_INIT_TRAP + " " +
                              qt_test::ProgramPath() + " " + arguments +
                              " >/dev/null 2>&1 </dev/null";
  status = qt_test::RunShell(command).status;
  const std::string starts = qt_test::ReadFile(log);
  std::remove(log.c_str());
  return starts;
}

TEST(SdlSubsystems, RenderInfoRegisterLogAndHeadlessStartNone) {
  const std::string song = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
  const std::string out = testing::TempDir() + "/" + std::to_string(getpid()) + "_sdl.wav";
  const std::string cases[] = {
      "--render=" + out + " --seconds=1 " + song,
      "--info " + song,
      "--opl-log=- --ticks=10 " + song,
      "--headless --keys=70:Esc " + song,
  };
  for (const std::string& arguments : cases) {
    int status = -1;
    EXPECT_EQ(SdlStartsOf(arguments, "", status), "") << arguments;
    EXPECT_EQ(status, 0) << arguments;
  }
  std::remove(out.c_str());
}

// The trap itself sees a start: a window that cannot open its display still tried, and so did
// the sound.
TEST(SdlSubsystems, TheTrapSeesAWindowsStarts) {
  int status = -1;
  const std::string starts =
      SdlStartsOf("--window " + std::string(QT_SOURCE_DIR) + "/songs/march.hsc",
                  "SDL_VIDEODRIVER=no-such-driver SDL_AUDIODRIVER=no-such-driver", status);
  EXPECT_NE(starts.find("SDL_InitSubSystem 00000010"), std::string::npos) << starts;  // audio
  EXPECT_NE(starts.find("SDL_InitSubSystem 00000020"), std::string::npos) << starts;  // video
  EXPECT_NE(status, 0);
}

}  // namespace
