#include "host/terminal/terminal_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace host {

namespace {

constexpr std::array<int, 4> kForwardedSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr std::array<int, 4> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// The other signals whose default course ends the process (kill -QUIT, -USR1, -ALRM and the
// like from outside): restored and re-raised as the faults are, but only while their course
// is still the default, so that a signal someone chose to ignore stays ignored.
constexpr std::array<int, 12> kEndingSignals = {SIGQUIT, SIGILL,  SIGTRAP,   SIGSYS,
                                                SIGXCPU, SIGXFSZ, SIGUSR1,   SIGUSR2,
                                                SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF};
constexpr size_t kLeaveCapacity = 64;
// How long the restore waits for a terminal that does not take its escape sequences.
constexpr long kLeaveWaitMs = 250;

// Everything the handlers need, readable from a signal handler: plain data, no allocation.
struct RestoreRecord {
  volatile sig_atomic_t held = 0;
  int termiosFd = -1;
  int outputFd = -1;
  termios saved{};
  char leave[kLeaveCapacity] = {};
  size_t leaveLength = 0;
  int pipe[2] = {-1, -1};
  struct sigaction forwarded[kForwardedSignals.size()] = {};
  struct sigaction fatal[kFatalSignals.size()] = {};
  struct sigaction ending[kEndingSignals.size()] = {};
  bool endingTaken[kEndingSignals.size()] = {};
  struct sigaction stop = {};
  std::terminate_handler previousTerminate = nullptr;
  bool exitHookInstalled = false;
};

RestoreRecord record;

long MillisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// Async-signal-safe: tcsetattr, write, poll and clock_gettime only. The modes come back at
// once; the escape sequences wait a bounded time for a terminal that does not read (the
// output is non-blocking).
void PutTerminalBack() {
  if (record.termiosFd >= 0) tcsetattr(record.termiosFd, TCSANOW, &record.saved);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t done = 0;
  while (done < record.leaveLength) {
    ssize_t n = write(record.outputFd, record.leave + done, record.leaveLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long left = kLeaveWaitMs - MillisecondsSince(start);
      if (left <= 0) break;
      pollfd fd{record.outputFd, POLLOUT, 0};
      poll(&fd, 1, static_cast<int>(left));
      continue;
    }
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void RestoreNow() {
  if (!record.held) return;
  record.held = 0;
  PutTerminalBack();
}

void ForwardSignal(int signal) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signal);
  if (record.pipe[1] >= 0) (void)!write(record.pipe[1], &byte, 1);
  errno = saved;
}

void FatalSignal(int signal) {
  RestoreNow();
  // The handler was installed with SA_RESETHAND: raised again, the signal takes its default
  // course (a core dump, the process's end) once this handler returns.
  raise(signal);
}

// Stopped from outside (Ctrl-Z is a key here): the shell gets its terminal back for the stop,
// and when the process goes on (or the stop is discarded, in an orphaned process group) the
// host is told to take the terminal again.
void StopSignal(int signal) {
  int saved = errno;
  if (record.held) PutTerminalBack();
  struct sigaction ours, standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal);  // stops here until SIGCONT
  sigaction(signal, &ours, nullptr);
  ForwardSignal(SIGCONT);
  errno = saved;
}

void RestoreAtExit() {
  RestoreNow();
}

void RestoreOnTerminate() {
  RestoreNow();
  if (record.previousTerminate) record.previousTerminate();
  std::abort();
}

}  // namespace

bool TerminalGuard::Take(int termiosFd, int outputFd, const std::string& leave,
                         std::string& error) {
  if (record.held) {
    error = "the terminal is in use already";
    return false;
  }
  if (leave.size() > kLeaveCapacity) {
    error = "internal: the restore sequence is too long";
    return false;
  }
  if (termiosFd >= 0 && tcgetattr(termiosFd, &record.saved) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(record.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  record.termiosFd = termiosFd;
  record.outputFd = outputFd;
  std::memcpy(record.leave, leave.data(), leave.size());
  record.leaveLength = leave.size();
  record.held = 1;

  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = ForwardSignal;
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    sigaction(kForwardedSignals[i], &action, &record.forwarded[i]);
  }
  action.sa_handler = StopSignal;
  sigaction(SIGTSTP, &action, &record.stop);
  action.sa_handler = FatalSignal;
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &action, &record.fatal[i]);
  }
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &record.ending[i]);
    record.endingTaken[i] =
        (record.ending[i].sa_flags & SA_SIGINFO) == 0 && record.ending[i].sa_handler == SIG_DFL;
    if (record.endingTaken[i]) sigaction(kEndingSignals[i], &action, nullptr);
  }
  record.previousTerminate = std::set_terminate(RestoreOnTerminate);
  if (!record.exitHookInstalled) {
    std::atexit(RestoreAtExit);
    record.exitHookInstalled = true;
  }
  return true;
}

void TerminalGuard::Release() {
  if (!record.held) return;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    sigaction(kForwardedSignals[i], &record.forwarded[i], nullptr);
  }
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &record.fatal[i], nullptr);
  }
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (record.endingTaken[i]) sigaction(kEndingSignals[i], &record.ending[i], nullptr);
    record.endingTaken[i] = false;
  }
  sigaction(SIGTSTP, &record.stop, nullptr);
  std::set_terminate(record.previousTerminate);
  RestoreNow();
  for (int& end : record.pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

int TerminalGuard::SignalPipe() {
  return record.pipe[0];
}

}  // namespace host
