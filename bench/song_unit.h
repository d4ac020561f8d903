#pragma once
// The replayer with a team song loaded on a fresh machine whose card sits at 388h, for the
// benchmarks of live play.
#include <benchmark/benchmark.h>

#include <string>

#include "pc/machine.h"
#include "replayer/replayer_unit.h"

// Loads songs/NAME into the unit; false (and the benchmark skipped with the reason) when the
// song cannot be read.
inline bool LoadTeamSong(replayer::ReplayerUnit& unit, const std::string& name,
                         benchmark::State& state) {
  unit.InitReplayerUnit();
  unit.Services().UseOplPort(0x388);
  if (unit.LoadSong(std::string(QT_SOURCE_DIR) + "/songs/" + name)) return true;
  state.SkipWithError(("cannot load songs/" + name).c_str());
  return false;
}
