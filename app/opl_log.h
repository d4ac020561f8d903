#pragma once
// Register log mode: plays a song on a machine of its own, without a host, and writes every
// OPL2 register write as text (quavertone --opl-log=FILE --ticks=N [--status] [--fade-at=T]).
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace app {

struct OplLogRequest {
  std::string songPath;
  std::string outPath;  // "-" writes to standard output
  bool force = false;   // replace a file that exists
  uint32_t ticks = 0;
  bool status = false;
  std::optional<uint32_t> fadeAtTick;
  std::optional<uint16_t> oplPort;  // where the card sits; 388h when not given
};

// 0 when the log was written; otherwise a message on err and a non-zero status.
int RunOplLog(const OplLogRequest& request, std::ostream& err);

}  // namespace app
