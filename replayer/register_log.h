#pragma once
// The register log of a song: every OPL2 write of a replay, tagged with the tick that made
// it, as text lines "<tick> <RR> <VV>" (oplrender reads them back).
#include <cstdint>
#include <optional>
#include <ostream>

#include "pc/machine.h"
#include "replayer/replayer_unit.h"

namespace replayer {

struct RegisterLogOptions {
  uint32_t ticks = 0;                  // replay ticks to run
  bool status = false;                 // a "status <tick> <hex>" line after every tick
  std::optional<uint32_t> fadeAtTick;  // the fade service runs just before this tick
};

// Starts the unit's loaded song on its machine, runs the ticks on virtual time and stops it.
// Tick 0 tags the start's writes, k those of the k-th timer tick, "stop" those of the stop.
// The machine must be fresh (no sample run yet), so tick k is the machine's k-th tick.
void WriteRegisterLog(pc::Machine& machine, ReplayerUnit& unit, const RegisterLogOptions& options,
                      std::ostream& out);

}  // namespace replayer
