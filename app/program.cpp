/*
 * Builds the player's modules around one machine and drives a run from start-up to the process
 * status. Execute prepares the modules and calls Run, which reads the command line and plays
 * either a song chosen in the selector or the named files. Halts and quit requests come back to
 * Execute as exceptions, and it then runs the exit chain and frees the song. The phase tells the
 * quit path how much of the screen to put back.
 */
#include "app/program.h"

#include "app/file_arguments.h"
#include "app/file_error_window.h"
#include "app/keys_and_cursor.h"
#include "app/unplayable_file.h"
#include "app/usage_screen.h"
#include "console/colours.h"
#include "pc/dos.h"

namespace app {

namespace {
using namespace console::colours;
}  // namespace

// playback_ and screens_ hold references to the other members, so a copied Program would still
// reach into the first one.
Program::Program(pc::Machine& machine, const std::vector<std::string>& arguments,
                 SongEndingPlanner songEndings)
    : machine_(machine),
      arguments_(arguments),
      console_(machine, runtime_, arguments),
      screen_(machine),
      replayer_(machine),
      ending_(machine, replayer_),
      playerScreen_(console_, screen_),
      monitor_(
          screen_, [this]() -> const replayer::ReplayStatus& { return PollStatus(); }, options_,
          tables_),
      mode13h_(machine),
      visualiser_(
          mode13h_, screen_, playerScreen_,
          [this]() -> const replayer::ReplayStatus& { return PollStatus(); }, options_),
      directoryList_(console_),
      fileSelector_(console_, directoryList_),
      keyFilter_(machine, runtime_),
      runtimeError_(console_, runtime_),
      playback_{console_,    screen_,       replayer_, playerScreen_, monitor_,
                visualiser_, fileSelector_, options_,  ending_},
      screens_{console_, screen_, tables_, playerScreen_, replayer_, keyFilter_} {
  ending_.SetPlanner(std::move(songEndings));
  // While the visualiser runs, NextKey is not watching the clock, so the visualiser needs its own
  // look at the planned end.
  visualiser_.SetEndWithoutKey([this] { return ending_.Due(); });
}

// Polls before handing out the status, so the displays that hold this callback do not draw from an
// old poll.
const replayer::ReplayStatus& Program::PollStatus() {
  replayer_.PollStatus();
  return replayer_.Status();
}

void Program::InitModules(std::ostream& standardOutput) {
  mode13h_.Initialise(standardOutput);
  replayer_.InitReplayerUnit();
  directoryList_.InitMonthNames();
  runtimeError_.Install();
  // A run-time error window comes up with the song already silent.
  runtimeError_.SetStopSong([this] { replayer_.StopSong(); });
}

void Program::Run() {
  console_.ClrScr();
  savedTextMode_ = StartupScreen(screens_);
  // Set only once savedTextMode_ has its value, because EndOnQuit restores that mode in this
  // phase.
  phase_ = Phase::kPlaying;

  const CommandLine line = ParseCommandLine(arguments_, pc::dos::Exists);
  if (line.earlyExit == EarlyExit::kUsage) UsageScreen(console_);
  if (line.earlyExit == EarlyExit::kDedication) {
    // A quit from here on restores the screen without the farewell text.
    phase_ = Phase::kDedication;
    DedicationScreen(screens_, savedTextMode_);
  }
  // playback_ refers to options_, so assigning in place is what lets PlayFile see /Q.
  options_ = line.options;

  if (options_.RasterTime) {
    console_.TextColor(kLightGreen);
    console_.WriteLine("on");
  } else {
    console_.TextColor(kLightRed);
    console_.WriteLine("off");
  }
  HideCursor(machine_);
  console_.TextColor(kWhite);

  // A folder named alone is where the user wants to choose a song.
  const bool browseFolder =
      line.fileArguments.size() == 1 && pc::dos::IsDirectory(line.fileArguments[0]);
  if (line.SelectorMode() || browseFolder) {
    // The whole path is kept: paths here are often longer than 79 characters.
    const std::string selectedFile =
        SelectSong(fileSelector_, browseFolder ? line.fileArguments[0] : std::string());
    ShowCursor(machine_);
    // FarewellScreen does not return, so an empty choice never reaches PlayFile.
    if (selectedFile.empty()) FarewellScreen(console_);
    PlayFile(playback_, selectedFile);
  } else {
    PlayFileArguments(
        line.fileArguments,
        [this](const std::string& path) {
          if (PlayFile(playback_, path)) return;
          NoteUnplayed(path, WhyNotPlayed(path));
          // A song too large to load is as absent as a missing one.
          if (LargerThanASong(path)) FileErrorWindow(console_, pc::dos::kErrFileNotFound);
        },
        [this](uint8_t code, const std::string& argument) {
          NoteUnplayed(argument, WhyArgumentFailed(argument, code));
          FileErrorWindow(console_, code);
        });
  }
  NormalEnd();
}

void Program::NoteUnplayed(const std::string& name, const std::string& reason) {
  // The run goes on with the other names, but it ends as a failure.
  if (!runtime_.ProcessStatus()) runtime_.ProcessStatus() = kFileFailedStatus;
  unplayed_.push_back({name, reason});
}

void Program::NormalEnd() {
  // The start mode comes back first, since FarewellScreen draws on the screen as it stands and
  // does not return.
  console_.ClrScr();
  console_.TextMode(savedTextMode_);
  FarewellScreen(console_);
}

void Program::EndOnQuit() {
  // A quit can leave PlayFile before its own stop and free, so both are done here, the stop first.
  replayer_.StopSong();
  ending_.Disarm();
  replayer_.FreeSong();
  switch (phase_) {
    case Phase::kStarting:
      return;
    case Phase::kDedication:
      console_.ClrScr();
      console_.TextMode(savedTextMode_);
      return;
    case Phase::kPlaying:
      ShowCursor(machine_);
      NormalEnd();
  }
}

int Program::Execute(std::ostream& standardOutput) {
  auto recordHalt = [this](const pc::ProgramHalt& halt) {
    runtime_.ExitCode() = halt.exitCode;
    runtime_.ErrorAt() = halt.errorAddress;
  };
  try {
    InitModules(standardOutput);
    Run();
  } catch (const pc::ProgramHalt& halt) {
    recordHalt(halt);
  } catch (const pc::QuitRequest&) {
    // EndOnQuit can itself halt, through the farewell screen, and the handlers beside this one
    // would not catch that.
    try {
      EndOnQuit();
    } catch (const pc::ProgramHalt& halt) {
      recordHalt(halt);
    } catch (const pc::QuitRequest&) {
      // Nothing more is waited for.
    }
  }
  runtime_.RunExitChain();
  // The replay tick must not outlive the run.
  replayer_.StopSong();
  replayer_.FreeSong();
  // A process status outranks the exit code: after a named song failed to load, the farewell's
  // Halt(0) still gives 1.
  return runtime_.ProcessStatus().value_or(runtime_.ExitCode());
}

int RunPlayer(pc::Machine& machine, const std::vector<std::string>& arguments,
              std::ostream& standardOutput, SongEndingPlanner songEndings,
              std::vector<UnplayedFile>* unplayed) {
  Program program(machine, arguments, std::move(songEndings));
  const int status = program.Execute(standardOutput);
  if (unplayed != nullptr) *unplayed = program.Unplayed();
  return status;
}

}  // namespace app
