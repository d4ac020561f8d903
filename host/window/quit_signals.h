#pragma once
// SIGTERM, SIGHUP and SIGINT while a window is open. SDL's own handlers would turn SIGINT
// and SIGTERM into the quit event that the close button sends too, so the run could not
// tell them apart; these handlers take the signals instead (those that are not ignored, so
// that nohup keeps working). A handler only writes the signal's number on a pipe; a small
// thread sleeps on the pipe and wakes the event loop with an SDL event carrying the number
// (SDL_PushEvent is thread-safe but not safe in a signal handler), so even a window that
// waits for nothing but the user hears of the signal at once.
//
// The handlers have no object to reach: the pipe and the saved handlers are kept by this
// module for the process, and one window at a time can hold them.
#include <cstdint>

namespace host {

class QuitSignals {
 public:
  // Asks SDL to install no signal handlers. Before SDL starts any part (audio included):
  // SDL reads this when its events start first.
  static void KeepFromSdl();
  // Installs the handlers and starts the waking thread; SDL must be running. False when
  // they are held already or cannot be set up (the run then has SDL's behaviour, or none).
  static bool Take();
  // Puts the previous handlers back and stops the waking thread. Before SDL stops.
  static void Release();
  // The type of the SDL event that reports a signal; `user.code` is the signal's number.
  static uint32_t EventType();
};

}  // namespace host
