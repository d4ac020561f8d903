#pragma once
// One run of the player: the modules it brings up, the main flow and the end.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/intro_screens.h"
#include "app/play_file.h"
#include "app/song_ending.h"
#include "console/console.h"
#include "display/display_tables.h"
#include "display/mode13h.h"
#include "display/monitor.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "display/visualiser.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "replayer/replayer_unit.h"
#include "safety/key_filter.h"
#include "safety/runtime_error.h"
#include "selector/directory_list.h"
#include "selector/file_selector.h"

namespace app {

// A file named on the command line that did not play, and why ("not found", "a folder").
struct UnplayedFile {
  std::string name;
  std::string reason;
};

// The run owns every module and the state they share; the modules reach what they need
// through the contexts it hands them, never through the run itself.
class Program {
 public:
  Program(pc::Machine& machine, const std::vector<std::string>& arguments,
          SongEndingPlanner songEndings = {});

  // The whole run: modules up, main flow, the end with the exit handler chain. Returns the
  // process status (see RunPlayer).
  int Execute(std::ostream& standardOutput);

  // Brings the modules up in their order; the Mode 13h layer's banner goes to standardOutput.
  void InitModules(std::ostream& standardOutput);
  // The main flow from the start-up screen to the end; it leaves only by ending the program.
  [[noreturn]] void Run();
  // What a closed window or ended input leads to: the song stopped and the end that the run
  // would have reached, without waiting for anything.
  void EndOnQuit();
  // The files named on the command line that did not play, in the order they were met.
  const std::vector<UnplayedFile>& Unplayed() const { return unplayed_; }
  // For the tests that watch a run: the replayer, and the song length the monitor shows.
  replayer::ReplayerUnit& Replayer() { return replayer_; }
  uint8_t SongLength() const { return monitor_.SongLength(); }

 private:
  enum class Phase { kStarting, kDedication, kPlaying };
  [[noreturn]] void NormalEnd();
  void NoteUnplayed(const std::string& name, const std::string& reason);
  const replayer::ReplayStatus& PollStatus();

  pc::Machine& machine_;
  std::vector<std::string> arguments_;

  pc::Runtime runtime_;
  console::Console console_;
  display::TextScreen screen_;
  display::DisplayTables tables_;
  display::PlayerOptions options_;
  uint8_t savedTextMode_ = pc::kColourTextMode;
  replayer::ReplayerUnit replayer_;
  SongEndingClock ending_;
  display::PlayerScreen playerScreen_;
  display::Monitor monitor_;
  display::Mode13h mode13h_;
  display::Visualiser visualiser_;
  selector::DirectoryList directoryList_;
  selector::FileSelector fileSelector_;
  safety::KeyFilter keyFilter_;
  safety::RuntimeErrorScreen runtimeError_;

  PlaybackContext playback_;
  ScreenContext screens_;

  Phase phase_ = Phase::kStarting;
  std::vector<UnplayedFile> unplayed_;
};

// Runs the player on the machine with the DOS-style arguments (the words after the program
// name, long options already taken out). Returns the process status: 0 for every way out but
// the failures, a run-time error (its number) and a machine without an OPL2 (1). With a
// planner each song ends by itself at its planned end (--loops, --seconds). The files named
// that did not play go to unplayed when given, for lines once the display is put back.
int RunPlayer(pc::Machine& machine, const std::vector<std::string>& arguments,
              std::ostream& standardOutput, SongEndingPlanner songEndings = {},
              std::vector<UnplayedFile>* unplayed = nullptr);

}  // namespace app
