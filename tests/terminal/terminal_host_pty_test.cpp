// The terminal host on a pseudo-terminal: however the run ends, the terminal's modes come
// back and the alternate screen is left.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host/terminal/terminal_host.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "tests/common/pty_reader.h"

namespace {

constexpr const char* kEnterAlternate = "\x1b[?1049h";
constexpr const char* kLeaveAlternate = "\x1b[?1049l";

// How the child's run ends: a signal sent from outside, or its own doing after a few frames.
enum class Ending { kSignal, kExitCall, kTerminate };

struct RunResult {
  std::string output;
  int status = 0;
  termios before{}, after{};
  termios beforeLastSignal{};  // just before the last signal was sent
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// In the child: the pty is its controlling terminal and its stdin/stdout; a small program
// runs frames on the host until the run is asked to end.
[[noreturn]] void RunChild(int slave, Ending ending) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  dup2(slave, STDERR_FILENO);
  if (slave > STDERR_FILENO) close(slave);
  signal(SIGUSR2, SIG_IGN);  // as a library might: the host must leave it ignored
  pc::Machine machine;
  const char farewell[] = "Goodbye";
  for (int i = 0; farewell[i]; ++i) machine.TextMemory()[i * 2] = static_cast<uint8_t>(farewell[i]);
  std::string error;
  std::unique_ptr<host::TerminalHost> terminal = host::TerminalHost::Open(machine, error);
  if (!terminal) _exit(90);
  machine.SetHost(terminal.get());
  try {
    int typed = 0;
    for (int frame = 0;; ++frame) {
      machine.WaitRetrace();
      // Each key read is written on row 1 in hexadecimal, for the final screen to show.
      while (machine.KeyWaiting() && typed < 16) {
        char code[6];
        std::snprintf(code, sizeof code, "%04X ", machine.ReadKey());
        for (int i = 0; i < 5; ++i) {
          machine.TextMemory()[(80 + typed * 5 + i) * 2] = static_cast<uint8_t>(code[i]);
        }
        ++typed;
      }
      if (frame == 5 && ending == Ending::kExitCall) std::exit(7);
      if (frame == 5 && ending == Ending::kTerminate) std::terminate();
    }
  } catch (const pc::QuitRequest&) {
  }
  terminal->Finish();
  terminal.reset();
  _exit(0);
}

// One thing the test does to the running child, once the output holds `after` `times` times.
struct Step {
  std::string after = kEnterAlternate;
  size_t times = 1;
  int signal = 0;             // sent
  std::string typed;          // typed at the terminal
  int columns = 0, rows = 0;  // the terminal resized
  int delayMs = 50;           // time for the child to take what came before
};

Step Signal(int signal, const std::string& after = kEnterAlternate, size_t times = 1,
            int delayMs = 50) {
  Step step;
  step.after = after, step.times = times, step.signal = signal, step.delayMs = delayMs;
  return step;
}

Step Type(const std::string& bytes) {
  Step step;
  step.typed = bytes;
  return step;
}

Step Resize(int columns, int rows, const std::string& after = kEnterAlternate) {
  Step step;
  step.after = after, step.columns = columns, step.rows = rows;
  return step;
}

// Reads what the child writes until it ends, doing the steps in turn.
RunResult RunOnPty(Ending ending, const std::vector<Step>& steps) {
  RunResult result;
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return result;
  }
  tcgetattr(slave, &result.before);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    RunChild(slave, ending);
  }
  // The parent keeps the slave open, so the pty and its modes outlive the child.
  size_t done = 0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    ReadPtyOnce(master, result.output, 20);
    if (done < steps.size() && Count(result.output, steps[done].after) >= steps[done].times) {
      const Step& step = steps[done++];
      usleep(static_cast<useconds_t>(step.delayMs) * 1000);
      if (!step.typed.empty()) (void)!write(master, step.typed.data(), step.typed.size());
      if (step.columns != 0) {
        winsize resized{static_cast<unsigned short>(step.rows),
                        static_cast<unsigned short>(step.columns), 0, 0};
        ioctl(master, TIOCSWINSZ, &resized);
      }
      if (step.signal != 0) {
        tcgetattr(slave, &result.beforeLastSignal);
        kill(child, step.signal);
      }
    }
    if (waitpid(child, &result.status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
      kill(child, SIGKILL);
      waitpid(child, &result.status, 0);
      ADD_FAILURE() << "the child did not end";
      break;
    }
  }
  // What is left in the pty.
  DrainPty(master, result.output, 0);
  tcgetattr(slave, &result.after);
  close(master);
  close(slave);
  return result;
}

TEST(TerminalHostOnPty, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    Ending ending;
    int signal;
    int exitCode;   // when it ends normally
    int killedBy;   // when it ends by a signal
    bool farewell;  // the final screen is printed
  } cases[] = {
      {"SIGTERM", Ending::kSignal, SIGTERM, 0, 0, true},
      {"SIGHUP", Ending::kSignal, SIGHUP, 0, 0, true},
      {"SIGINT from outside", Ending::kSignal, SIGINT, 0, 0, true},
      {"SIGSEGV", Ending::kSignal, SIGSEGV, 0, SIGSEGV, false},
      {"SIGBUS", Ending::kSignal, SIGBUS, 0, SIGBUS, false},
      {"SIGQUIT from outside", Ending::kSignal, SIGQUIT, 0, SIGQUIT, false},
      {"SIGUSR1", Ending::kSignal, SIGUSR1, 0, SIGUSR1, false},
      {"SIGALRM", Ending::kSignal, SIGALRM, 0, SIGALRM, false},
      {"exit(7)", Ending::kExitCall, 0, 7, 0, false},
      {"uncaught exception (terminate)", Ending::kTerminate, 0, 0, SIGABRT, false},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    if (c.signal != 0) steps.push_back(Signal(c.signal));
    RunResult run = RunOnPty(c.ending, steps);
    ASSERT_TRUE(run.before.c_lflag & ECHO) << "a fresh pty echoes";
    if (c.killedBy != 0) {
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.killedBy) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.exitCode) << c.name;
    }
    EXPECT_TRUE(run.after.c_lflag & ECHO) << c.name;
    EXPECT_TRUE(run.after.c_lflag & ICANON) << c.name;
    EXPECT_TRUE(run.after.c_lflag & ISIG) << c.name;
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag) << c.name;
    EXPECT_EQ(run.after.c_iflag, run.before.c_iflag) << c.name;
    size_t entered = run.output.find(kEnterAlternate);
    size_t left = run.output.rfind(kLeaveAlternate);
    ASSERT_NE(entered, std::string::npos) << c.name;
    ASSERT_NE(left, std::string::npos) << c.name;
    EXPECT_GT(left, entered) << c.name;
    EXPECT_EQ(run.output.find("Goodbye", left) != std::string::npos, c.farewell) << c.name;
  }
}

TEST(TerminalHostOnPty, AnIgnoredSignalStaysIgnored) {
  RunResult run =
      RunOnPty(Ending::kSignal, {Signal(SIGUSR2), Signal(SIGTERM, kEnterAlternate, 1, 200)});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_NE(run.output.find("Goodbye"), std::string::npos);
}

TEST(TerminalHostOnPty, StopFromOutsideGivesTheTerminalBackAndTakesItAgain) {
  RunResult run = RunOnPty(Ending::kSignal, {Signal(SIGTSTP), Signal(SIGTERM, kEnterAlternate, 2)});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_EQ(Count(run.output, kEnterAlternate), 2u);
  EXPECT_EQ(Count(run.output, kLeaveAlternate), 2u);
  EXPECT_FALSE(run.beforeLastSignal.c_lflag & ECHO) << "raw again after the stop";
  EXPECT_TRUE(run.after.c_lflag & ECHO);
  EXPECT_TRUE(run.after.c_lflag & ICANON);
}

TEST(TerminalHostOnPty, TypedKeysReachTheProgram) {
  // Ctrl-C and Ctrl-\ typed at the terminal are keys, not signals: only the SIGTERM that
  // follows ends the run, normally. A lone ESC at the end becomes Esc after the pause.
  RunResult run = RunOnPty(Ending::kSignal,
                           {Type("\x03\x1c\x1b[Aq\x1b"), Signal(SIGTERM, kEnterAlternate, 1, 300)});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  size_t left = run.output.rfind(kLeaveAlternate);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(run.output.find("2E03 2B1C 4800 1071 011B", left), std::string::npos)
      << run.output.substr(left);
}

TEST(TerminalHostOnPty, TooSmallATerminalAsksToBeEnlargedAndTheRunGoesOn) {
  const char* request = "enlarge";  // the words come apart: blanks are sent with their own colours
  RunResult run = RunOnPty(Ending::kSignal, {Resize(70, 20), Resize(100, 30, request),
                                             Signal(SIGTERM, request, 1, 200)});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  size_t asked = run.output.find(request);
  ASSERT_NE(asked, std::string::npos);
  EXPECT_NE(run.output.find("\x1b[2J", asked), std::string::npos) << "redrawn whole when larger";
}

}  // namespace
