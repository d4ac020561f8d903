#pragma once
// The window that reports a run-time error at program end, with a rising speaker sweep.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "console/console.h"
#include "pc/runtime.h"

namespace safety {

class RuntimeErrorScreen {
 public:
  RuntimeErrorScreen(console::Console& console, pc::Runtime& runtime);
  // Puts RuntimeErrorExit into the exit slot, keeping the handler it displaces.
  void Install();
  // Given the replayer's StopSong, so a song still playing stops before the window shows.
  void SetStopSong(std::function<void()> stopSong);

  // The sweep and the window for the message, then waits for a key (left in the buffer).
  void ShowRuntimeError(const std::string& message, pc::ErrorAddress where);

 private:
  void RuntimeErrorExit();

  console::Console& console_;
  pc::Runtime& runtime_;
  pc::ExitHandler savedExitHandler_;
  std::function<void()> stopSong_;
};

// Four upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// The text for a run-time error number; "Unknown Error" for numbers without an entry.
const char* RuntimeErrorText(uint16_t number);

struct RuntimeErrorEntry {
  uint16_t number;
  const char* text;
};
// Every number with an entry, in rising order.
std::span<const RuntimeErrorEntry> RuntimeErrorTable();

}  // namespace safety
