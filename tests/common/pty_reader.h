#pragma once
// What the master side of a pseudo-terminal has to read, for the tests that run a program on
// one.
#include <poll.h>
#include <unistd.h>

#include <string>

// Waits up to waitMs for output and appends one read of it; false when none came.
inline bool ReadPtyOnce(int master, std::string& into, int waitMs) {
  pollfd fd{master, POLLIN, 0};
  if (poll(&fd, 1, waitMs) <= 0) return false;
  char bytes[4096];
  const ssize_t n = read(master, bytes, sizeof bytes);
  if (n <= 0) return false;
  into.append(bytes, static_cast<size_t>(n));
  return true;
}

// Appends everything still waiting, each read allowed waitMs to come.
inline void DrainPty(int master, std::string& into, int waitMs) {
  while (ReadPtyOnce(master, into, waitMs)) {
  }
}
