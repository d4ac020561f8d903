// The built program on a pseudo-terminal with SDL's disk audio driver, which writes what the
// device plays to a file at the device's pace: with any buffer length the card is found, the
// player screen comes up and the sound reaches the device.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

struct LiveRun {
  std::string screen;  // what the program wrote to the terminal, escape sequences removed
  std::string errors;  // its standard error
  int status = -1;
  std::vector<int16_t> sound;  // what the device played
};

std::string WithoutEscapes(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// Reads what the child writes for up to `limit`, or until `until` shows (when not empty).
bool ReadUntil(int master, std::string& output, const std::string& until,
               std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (!until.empty() && WithoutEscapes(output).find(until) != std::string::npos) return true;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;  // the child has ended
    output.append(buffer, static_cast<size_t>(n));
  }
  return until.empty();
}

LiveRun PlayWithDiskAudio(uint32_t bufferMs) {
  LiveRun run;
  const std::string base =
      testing::TempDir() + "/" + std::to_string(getpid()) + "_disk_" + std::to_string(bufferMs);
  const std::string soundPath = base + ".raw", errorPath = base + ".err";
  const std::string song = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
  const std::string buffer = "--buffer=" + std::to_string(bufferMs);
  qt_test::ChildSetup setup;
  setup.argv = {qt_test::ProgramPath(), "--terminal", "--verbose", buffer, song};
  setup.in = setup.out = qt_test::Stream::kPty;
  setup.err = qt_test::Stream::kFile;
  setup.errFile = errorPath;
  setup.environment = {
      {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", soundPath}, {"TERM", "xterm-256color"}};
  qt_test::Child child = qt_test::Start(setup);
  if (child.pid < 0) {
    ADD_FAILURE() << "the player cannot be started on a pseudo-terminal";
    return run;
  }
  const int master = child.pty;
  std::string output;
  // The card's detection, then the player screen.
  if (ReadUntil(master, output, "FILENAME", std::chrono::seconds(15))) {
    ReadUntil(master, output, "", std::chrono::milliseconds(1500));  // some of the song
    const char esc = '\x1b';
    if (write(master, &esc, 1) != 1) ADD_FAILURE() << "cannot type Esc";
  }
  ReadUntil(master, output, "\x01", std::chrono::seconds(10));  // to the end of the run
  bool timedOut = false;
  run.status = qt_test::ExitStatus(qt_test::WaitEnd(child, std::chrono::seconds(30), &timedOut));
  if (timedOut) ADD_FAILURE() << "the player did not end after Esc";
  close(master);
  run.screen = WithoutEscapes(output);
  run.errors = qt_test::ReadFile(errorPath);
  const std::string sound = qt_test::ReadFile(soundPath);
  run.sound.resize(sound.size() / sizeof(int16_t));
  std::copy_n(sound.data(), run.sound.size() * sizeof(int16_t),
              reinterpret_cast<char*>(run.sound.data()));
  std::remove(soundPath.c_str());
  std::remove(errorPath.c_str());
  return run;
}

TEST(DiskAudio, AnyBufferFindsTheCardShowsThePlayerAndPlaysTheSong) {
  for (uint32_t bufferMs : {20u, 100u, 250u, 500u}) {
    SCOPED_TRACE("--buffer=" + std::to_string(bufferMs));
    const LiveRun run = PlayWithDiskAudio(bufferMs);
    if (run.errors.find("no audio device") != std::string::npos)
      GTEST_SKIP() << "SDL's disk audio driver is not available";
    EXPECT_EQ(run.screen.find("not found"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("FILENAME"), std::string::npos) << "the player screen";
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("quavertone: audio: 48000 Hz"), std::string::npos) << run.errors;
    // At least a second of the device's 48,000 frames a second, and not all silence.
    EXPECT_GT(run.sound.size(), 48000u);
    size_t loud = 0;
    for (int16_t s : run.sound) loud += s > 1000 || s < -1000;
    EXPECT_GT(loud, run.sound.size() / 100) << "the song is heard";
    std::printf("--buffer=%u: %zu frames written; %s", bufferMs, run.sound.size(),
                run.errors.c_str());
  }
}

}  // namespace
