// VGM output as a user asks for it: to a file, into a folder, and on standard output, which
// must be a pipe: binary bytes would garble a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/test_folder.h"
#include "tests/render/vgm_songs.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(QT_BINARY_DIR) + "/quavertone";
const std::string kSong = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program with its standard output on a pipe, or on a terminal (a pseudo-terminal).
ProgramRun Quavertone(const std::vector<std::string>& arguments, bool onTerminal,
                      const std::string& errPath) {
  ProgramRun run;
  int outFds[2] = {-1, -1};
  int terminal = -1;
  std::string terminalName;
  if (onTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return run;
    terminalName = ptsname(terminal);
  } else if (pipe(outFds) != 0) {
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int out = onTerminal ? open(terminalName.c_str(), O_WRONLY | O_NOCTTY) : outFds[1];
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    dup2(in, STDIN_FILENO);
    std::vector<char*> argv = {const_cast<char*>(kProgram.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  char buffer[4096];
  if (!onTerminal) {
    close(outFds[1]);
    for (ssize_t n; (n = read(outFds[0], buffer, sizeof buffer)) > 0;)
      run.out.append(buffer, static_cast<size_t>(n));
    close(outFds[0]);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  if (onTerminal) {
    // What reached the terminal, without waiting for more.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
      run.out.append(buffer, static_cast<size_t>(n));
    close(terminal);
  }
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = qt_test::ReadFile(errPath);
  return run;
}

class VgmOutput : public qt_test::TestFolder {
 protected:
  VgmOutput() : TestFolder("qt_vgm_cli") {}
};

TEST_F(VgmOutput, StandardOutputTakesTheSameFileAsAPipeButNotAsATerminal) {
  const ProgramRun file = Quavertone({"--render=" + Path("march.vgm"), kSong}, false, Path("err1"));
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string written = qt_test::ReadFile(Path("march.vgm"));
  ASSERT_EQ(written.substr(0, 4), "Vgm ");

  const ProgramRun piped = Quavertone({"--render=-", "--format=vgm", kSong}, false, Path("err2"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == written) << "the pipe got " << piped.out.size() << " bytes";

  const ProgramRun shown = Quavertone({"--render=-", "--format=vgm", kSong}, true, Path("err3"));
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out, "") << "nothing reaches the terminal";
  EXPECT_NE(shown.err.find("not a terminal"), std::string::npos) << shown.err;
}

TEST_F(VgmOutput, RenderDirWritesNameDotVgm) {
  fs::create_directories(Path("in"));
  fs::copy_file(kSong, Path("in/tune one.hsc"));
  const ProgramRun run = Quavertone(
      {"--render-dir=" + Path("out"), "--format=vgm", Path("in/*.hsc")}, false, Path("err"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(qt_test::ReadFile(Path("out/tune one.vgm")).substr(0, 4), "Vgm ");
  EXPECT_NE(run.err.find("ended at the loop point"), std::string::npos) << run.err;
}

TEST_F(VgmOutput, AReplayThatNeverSettlesGetsNoLoopAndALineOnStandardErrorEvenQuiet) {
  const std::string drift = vgm_test::DriftingSong().WriteFile("drift.hsc");
  for (const bool quiet : {false, true}) {
    const std::string out = Path(quiet ? "quiet.vgm" : "said.vgm");
    std::vector<std::string> words = {"--render=" + out, drift};
    if (quiet) words.insert(words.begin(), "--quiet");
    const ProgramRun run = Quavertone(words, false, Path("err"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("drift.hsc: the replay never comes round to the same state"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("ended after one pass, without a loop") != std::string::npos, !quiet)
        << run.err;
    const std::string written = qt_test::ReadFile(out);
    ASSERT_GE(written.size(), 0x24u);
    EXPECT_EQ(written.substr(0x1C, 8), std::string(8, '\0')) << "loop offset and length";
  }
}

}  // namespace
