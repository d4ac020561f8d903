#pragma once
// Puts a terminal back as it was, whatever way the process leaves: a normal release, exit(),
// an uncaught exception, or a fatal signal (restored from the handler, then re-raised; also
// SIGQUIT, SIGUSR1, SIGALRM and the other signals that end a process by default, unless
// they are ignored).
// SIGTERM, SIGHUP, SIGINT and SIGWINCH are turned into bytes on a pipe that the host reads
// in its wait, so that they end the run (or resize it) on the main thread. SIGTSTP from
// outside gives the terminal back for the stop and then sends SIGCONT on the pipe: the host
// takes the terminal again.
//
// Signal handlers and exit hooks have no object to reach: the record they restore from is
// kept by this module for the process, and one terminal at a time can be held.
#include <csignal>
#include <string>

namespace host {

class TerminalGuard {
 public:
  // Saves the terminal modes of termiosFd (-1: none to save, input is not a terminal),
  // installs the handlers, and arranges that `leave` (escape sequences) is written to
  // outputFd at restore. False with a reason when a terminal is held already.
  static bool Take(int termiosFd, int outputFd, const std::string& leave, std::string& error);
  // Restores the terminal now and takes the handlers away. Does nothing when not held.
  static void Release();
  // The read end of the signal pipe: one byte per signal, the signal's number.
  static int SignalPipe();
};

}  // namespace host
