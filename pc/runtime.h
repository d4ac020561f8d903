#pragma once
// The run-time support: program end, run-time errors and the exit handler chain.
//
// The program ends by throwing ProgramHalt (an explicit end with a code, or a run-time error
// with its number and address); the host's top level catches it and runs the exit handler
// chain on the main thread before the process ends.
#include <cstdint>
#include <functional>
#include <optional>

namespace pc {

// Where a run-time error happened. The program names its failing places with fixed pairs
// (see safety/error_sites.h), so the address shown is stable from build to build.
struct ErrorAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

struct ProgramHalt {
  uint16_t exitCode = 0;
  std::optional<ErrorAddress> errorAddress;  // set for a run-time error
};

// The user closed the window or the input ended: the run ends as a normal end would.
struct QuitRequest {};

using ExitHandler = std::function<void()>;

// The run-time library's state that exit handlers read and change.
class Runtime {
 public:
  ExitHandler& ExitSlot() { return exitSlot_; }
  uint16_t& ExitCode() { return exitCode_; }
  std::optional<ErrorAddress>& ErrorAt() { return errorAddress_; }
  // The status the process ends with. Normally the exit code; a handler may set it apart
  // (a failure that the screens report but whose exit code stays 0).
  std::optional<int>& ProcessStatus() { return processStatus_; }

  // Empties the slot and calls the handler that was in it, while there is one; handlers put
  // back the one they displaced, so they run last installed first. A halt inside a handler
  // ends that handler and the chain goes on.
  void RunExitChain();

 private:
  ExitHandler exitSlot_;
  uint16_t exitCode_ = 0;
  std::optional<ErrorAddress> errorAddress_;
  std::optional<int> processStatus_;
};

[[noreturn]] inline void Halt(uint16_t code) {
  throw ProgramHalt{code, std::nullopt};
}
[[noreturn]] inline void RunError(uint16_t code, ErrorAddress where) {
  throw ProgramHalt{code, where};
}

}  // namespace pc
