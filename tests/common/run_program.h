#pragma once
// Runs the built program (or another tool) as a child process for the tests that watch it from
// outside: its standard streams on pipes, files, /dev/null or a pseudo-terminal, with its own
// environment and working folder.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qt_test {

// The program as the build made it.
inline std::string ProgramPath() {
  return std::string(QT_BINARY_DIR) + "/quavertone";
}

// Where one of the child's standard streams goes.
enum class Stream {
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end the parent reads (out and err only)
  kPty,      // the pseudo-terminal
  kFile,     // the file named for it (created or emptied)
  kInherit,  // the test's own
};

struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] is the file run
  Stream in = Stream::kNull;
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  std::string outFile, errFile;  // for Stream::kFile
  // A pseudo-terminal (80 x 25) is opened when a stream is on it, or when this is set. With
  // one, the child runs in a session of its own with the pty as its controlling terminal,
  // unless controllingTerminal is false.
  bool pty = false;
  bool controllingTerminal = true;
  std::vector<std::string> unset;                                // removed in the child first
  std::vector<std::pair<std::string, std::string>> environment;  // then set, in this order
  std::string folder;                                            // empty: the test's own
};

struct Child {
  pid_t pid = -1;
  int pty = -1;  // the master side, when a stream is on the pseudo-terminal
  int out = -1;  // the read ends of the pipes
  int err = -1;
};

inline bool UsesPty(const ChildSetup& setup) {
  return setup.pty || setup.in == Stream::kPty || setup.out == Stream::kPty ||
         setup.err == Stream::kPty;
}

// Starts the child; pid -1 (with a failure added) when it cannot be started.
inline Child Start(const ChildSetup& setup) {
  Child child;
  int master = -1, slave = -1, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (UsesPty(setup)) {
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return child;
  }
  if ((setup.out == Stream::kPipe && pipe(outPipe) != 0) ||
      (setup.err == Stream::kPipe && pipe(errPipe) != 0)) {
    return child;
  }
  child.pid = fork();
  if (child.pid == 0) {
    if (master >= 0) close(master);
    if (slave >= 0 || !setup.controllingTerminal) setsid();
    if (slave >= 0 && setup.controllingTerminal) ioctl(slave, TIOCSCTTY, 0);
    auto wire = [&](Stream stream, int fd, const std::string& file, int pipeEnd) {
      int from = -1;
      switch (stream) {
        case Stream::kNull:
          from = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
          break;
        case Stream::kPipe:
          from = pipeEnd;
          break;
        case Stream::kPty:
          from = slave;
          break;
        case Stream::kFile:
          from = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          break;
        case Stream::kInherit:
          return;
      }
      dup2(from, fd);
    };
    wire(setup.in, STDIN_FILENO, "", -1);
    wire(setup.out, STDOUT_FILENO, setup.outFile, outPipe[1]);
    wire(setup.err, STDERR_FILENO, setup.errFile, errPipe[1]);
    for (int fd : {slave, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    for (const std::string& name : setup.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& word : setup.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (slave >= 0) close(slave);
  for (int fd : {outPipe[1], errPipe[1]}) {
    if (fd >= 0) close(fd);
  }
  child.pty = master;
  child.out = outPipe[0];
  child.err = errPipe[0];
  return child;
}

// The exit status, or 128 + the number of the signal that ended the child.
inline int ExitStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// Waits for the end for up to `limit`; a child still running then is killed, and timedOut
// (when given) says so. The raw wait status.
inline int WaitEnd(Child& child, std::chrono::milliseconds limit, bool* timedOut = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  while (waitpid(child.pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &raw, 0);
      if (timedOut) *timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return raw;
}

struct ProgramRun {
  int status = -1;  // ExitStatus
  std::string out;  // standard output, when on a pipe
  std::string err;  // standard error, when on a pipe
  bool timedOut = false;
};

// Runs the child to its end, reading its pipes as it writes; a child still running after
// `limit` is killed.
inline ProgramRun Run(const ChildSetup& setup,
                      std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  ProgramRun run;
  Child child = Start(setup);
  if (child.pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::pair<int, std::string*>> open;
  if (child.out >= 0) open.push_back({child.out, &run.out});
  if (child.err >= 0) open.push_back({child.err, &run.err});
  while (!open.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (const auto& [fd, into] : open) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char bytes[4096];
      const ssize_t n = read(fds[i].fd, bytes, sizeof bytes);
      if (n > 0) {
        open[i].second->append(bytes, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (const auto& [fd, into] : open) close(fd);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  run.status =
      ExitStatus(WaitEnd(child, std::max(left, std::chrono::milliseconds(0)), &run.timedOut));
  if (child.pty >= 0) close(child.pty);
  return run;
}

// A command line through the shell (sh -c), standard input from /dev/null.
inline ProgramRun RunShell(const std::string& command,
                           std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  ChildSetup setup;
  setup.argv = {"/bin/sh", "-c", command};
  return Run(setup, limit);
}

}  // namespace qt_test
