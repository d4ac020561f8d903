#include "app/opl_log.h"

#include <memory>

#include "pc/descriptor_stream.h"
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

  // The output is claimed before the replay, so an existing file is refused at once; the
  // lines go out as each tick ends, through a fixed buffer.
  std::unique_ptr<pc::OutputFile> file;
  std::string error;
  const std::string what = request.outPath == "-" ? std::string("the log to standard output")
                                                  : pc::SafeForTerminal(request.outPath);
  auto failed = [&err, &what, &error] {
    err << "quavertone: cannot write " << what << ": " << error << "\n";
    return 1;
  };
  if (request.outPath != "-") {
    file = pc::OutputFile::Create(request.outPath, request.force, error);
    if (!file) return failed();
  }
  pc::DescriptorStream log(file ? file->Fd() : pc::kStandardOutputFd);
  replayer::RegisterLogOptions options;
  options.ticks = request.ticks;
  options.status = request.status;
  options.fadeAtTick = request.fadeAtTick;
  replayer::WriteRegisterLog(machine, unit, options, log);
  if (!log.Finish(error)) return failed();
  if (file && !file->Commit(error)) return failed();
  return 0;
}

}  // namespace app
