/*
 * Turns a song into a register log: it builds its own machine and replayer, loads the song,
 * collects the whole log in memory and only then writes it to standard output or a file. A song
 * that fails to load therefore leaves an existing output file untouched. The failures handled here
 * put a message on err and return 1.
 */
#include "app/opl_log.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "pc/runtime.h"
#include "pc/safe_text.h"
#include "replayer/register_log.h"
#include "replayer/replayer.h"
#include "replayer/replayer_unit.h"

namespace app {

int RunOplLog(const OplLogRequest& request, std::ostream& err) {
  pc::MachineConfig config;
  if (request.oplPort) config.oplPort = *request.oplPort;
  pc::Machine machine(config);
  replayer::ReplayerUnit unit(machine);
  unit.InitReplayerUnit();
  // The card's port is known, so no probe is made: the log starts at the machine's sample 0.
  if (request.oplPort) unit.Services().UseOplPort(*request.oplPort);

  const std::string shownSong = pc::SafeForTerminal(request.songPath);
  // Standard input may be a pipe, so it skips the test for an ordinary file.
  if (request.songPath != "/dev/stdin") {
    const std::string notAFile = pc::dos::WhyNotAFile(request.songPath);
    if (!notAFile.empty()) {
      err << "quavertone: cannot load " << shownSong << ": " << notAFile << "\n";
      return 1;
    }
  }
  bool loaded = false;
  try {
    loaded = unit.LoadSong(request.songPath);
  } catch (const pc::ProgramHalt& halt) {
    err << "quavertone: read error " << halt.exitCode << " in " << shownSong << "\n";
    return 1;
  }
  if (!loaded) {
    err << "quavertone: cannot load " << shownSong << "\n";
    return 1;
  }

  replayer::RegisterLogOptions options;
  options.ticks = request.ticks;
  options.status = request.status;
  options.fadeAtTick = request.fadeAtTick;
  std::ostringstream log;
  replayer::WriteRegisterLog(machine, unit, options, log);

  if (request.outPath == "-") {
    // Cleared so that the message cannot quote an older error; if it is still 0 after a failure,
    // the text is "write error".
    errno = 0;
    std::cout << log.str() << std::flush;
    if (!std::cout) {
      err << "quavertone: cannot write the log to standard output: "
          << (errno != 0 ? std::strerror(errno) : "write error") << "\n";
      return 1;
    }
    return 0;
  }
  std::string error;
  if (!pc::WriteWholeFile(request.outPath, log.str(), request.force, error)) {
    err << "quavertone: cannot write " << pc::SafeForTerminal(request.outPath) << ": " << error
        << "\n";
    return 1;
  }
  return 0;
}

}  // namespace app
