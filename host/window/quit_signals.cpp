#include "host/window/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <thread>

namespace host {

namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGHUP, SIGINT};

struct Record {
  bool held = false;
  int pipe[2] = {-1, -1};
  struct sigaction previous[kQuitSignals.size()] = {};
  bool taken[kQuitSignals.size()] = {};
  std::thread waker;
  uint32_t eventType = 0;  // registered once: SDL hands out event numbers for the process
};

Record record;

void NoteSignal(int signal) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signal);
  (void)!write(record.pipe[1], &byte, 1);
  errno = saved;
}

// Sleeps until a signal is noted, and reports it to the event loop; ends when the pipe's
// write end is closed.
void Wake(int readEnd, uint32_t eventType) {
  unsigned char byte = 0;
  for (;;) {
    ssize_t n = read(readEnd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    SDL_Event event{};
    event.type = eventType;
    event.user.code = byte;
    SDL_PushEvent(&event);
  }
}

void ClosePipe() {
  for (int& end : record.pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
}

}  // namespace

void QuitSignals::KeepFromSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

uint32_t QuitSignals::EventType() {
  if (record.eventType == 0) {
    Uint32 type = SDL_RegisterEvents(1);
    record.eventType = type == static_cast<Uint32>(-1) ? 0 : type;
  }
  return record.eventType;
}

bool QuitSignals::Take() {
  if (record.held || EventType() == 0) return false;
  if (pipe2(record.pipe, O_CLOEXEC) != 0) return false;
  // The handler must never block, whatever the waker is doing.
  if (fcntl(record.pipe[1], F_SETFL, O_NONBLOCK) != 0) {
    ClosePipe();
    return false;
  }
  // The waker takes no signals itself: it starts with all of them blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    record.waker = std::thread(Wake, record.pipe[0], record.eventType);
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ClosePipe();
    return false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  record.held = true;

  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = NoteSignal;
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kQuitSignals.size(); ++i) {
    sigaction(kQuitSignals[i], nullptr, &record.previous[i]);
    bool ignored =
        (record.previous[i].sa_flags & SA_SIGINFO) == 0 && record.previous[i].sa_handler == SIG_IGN;
    record.taken[i] = !ignored;
    if (record.taken[i]) sigaction(kQuitSignals[i], &action, nullptr);
  }
  return true;
}

void QuitSignals::Release() {
  if (!record.held) return;
  for (size_t i = 0; i < kQuitSignals.size(); ++i) {
    if (record.taken[i]) sigaction(kQuitSignals[i], &record.previous[i], nullptr);
    record.taken[i] = false;
  }
  // Closing the write end ends the waker's read.
  close(record.pipe[1]);
  record.pipe[1] = -1;
  record.waker.join();
  ClosePipe();
  record.held = false;
}

}  // namespace host
