#pragma once
// Whether a child process has put in its own handler for a signal yet (Linux: SigCgt in
// /proc/PID/status), so that a test sends the signal only once the program is ready for it.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace qt_test {

inline bool CatchesSignal(pid_t process, int signal) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
  }
  return false;
}

}  // namespace qt_test
