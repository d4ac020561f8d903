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

Program::Program(pc::Machine& machine, const std::vector<std::string>& arguments,
                 SongEndingPlanner songEndings)
    : Machine(machine),
      Arguments(arguments),
      Console(machine, Runtime, arguments),
      Screen(machine),
      Replayer(machine),
      Ending(machine, Replayer),
      PlayerScreen(Console, Screen),
      Monitor(
          Screen, [this]() -> const replayer::ReplayStatus& { return PollStatus(); }, Options,
          SongLength, Tables),
      Mode13h(machine),
      Visualiser(
          Mode13h, Screen, PlayerScreen,
          [this]() -> const replayer::ReplayStatus& { return PollStatus(); }, Options,
          VisualiserUsed),
      DirectoryList(Console),
      FileSelector(Console, DirectoryList),
      KeyFilter(machine, Runtime),
      RuntimeError(Console, Runtime),
      Playback{Console,      Screen,  Replayer,   PlayerScreen,   Monitor, Visualiser,
               FileSelector, Options, SongLength, VisualiserUsed, Ending},
      Screens{Console, Screen, Tables, PlayerScreen, Replayer, KeyFilter, SavedTextMode} {
  Ending.SetPlanner(std::move(songEndings));
  Visualiser.SetEndWithoutKey([this] { return Ending.Due(); });
}

const replayer::ReplayStatus& Program::PollStatus() {
  Replayer.PollStatus();
  return Replayer.Status();
}

void Program::InitModules(std::ostream& standardOutput) {
  Mode13h.Initialise(standardOutput);
  Replayer.InitReplayerUnit();
  DirectoryList.InitMonthNames();
  RuntimeError.Install();
  // A run-time error window comes up with the song already silent.
  RuntimeError.SetStopSong([this] { Replayer.StopSong(); });
}

void Program::Run() {
  Console.ClrScr();
  StartupScreen(Screens);
  phase_ = Phase::kPlaying;

  const CommandLine line = ParseCommandLine(Arguments, pc::dos::Exists);
  if (line.Exit == EarlyExit::kUsage) UsageScreen(Console);
  if (line.Exit == EarlyExit::kDedication) {
    phase_ = Phase::kDedication;
    DedicationScreen(Screens);
  }
  Options = line.Options;

  if (Options.RasterTime) {
    Console.TextColor(kLightGreen);
    Console.WriteLine("on");
  } else {
    Console.TextColor(kLightRed);
    Console.WriteLine("off");
  }
  HideCursor(Machine);
  Console.TextColor(kWhite);

  // A folder named alone is where the user wants to choose a song.
  const bool browseFolder =
      line.FileArguments.size() == 1 && pc::dos::IsDirectory(line.FileArguments[0]);
  if (line.SelectorMode() || browseFolder) {
    // The whole path is kept: paths here are often longer than 79 characters.
    const std::string selectedFile =
        SelectSong(FileSelector, browseFolder ? line.FileArguments[0] : std::string());
    ShowCursor(Machine);
    if (selectedFile.empty()) FarewellScreen(Console);
    PlayFile(Playback, selectedFile);
  } else {
    PlayFileArguments(
        line.FileArguments,
        [this](const std::string& path) {
          if (PlayFile(Playback, path)) return;
          NoteUnplayed(path, WhyNotPlayed(path));
          // A song too large to load is as absent as a missing one.
          if (LargerThanASong(path)) FileErrorWindow(Console, pc::dos::kErrFileNotFound);
        },
        [this](uint8_t code, const std::string& argument) {
          NoteUnplayed(argument, WhyArgumentFailed(argument, code));
          FileErrorWindow(Console, code);
        });
  }
  NormalEnd();
}

void Program::NoteUnplayed(const std::string& name, const std::string& reason) {
  // The run goes on with the other names, but it ends as a failure.
  if (!Runtime.ProcessStatus()) Runtime.ProcessStatus() = kFileFailedStatus;
  unplayed_.push_back({name, reason});
}

void Program::NormalEnd() {
  Console.ClrScr();
  Console.TextMode(SavedTextMode);
  FarewellScreen(Console);
}

void Program::EndOnQuit() {
  Replayer.StopSong();
  Ending.Disarm();
  Replayer.FreeSong();
  switch (phase_) {
    case Phase::kStarting:
      return;
    case Phase::kDedication:
      Console.ClrScr();
      Console.TextMode(SavedTextMode);
      return;
    case Phase::kPlaying:
      ShowCursor(Machine);
      NormalEnd();
  }
}

int Program::Execute(std::ostream& standardOutput) {
  auto recordHalt = [this](const pc::ProgramHalt& halt) {
    Runtime.ExitCode() = halt.exitCode;
    Runtime.ErrorAt() = halt.errorAddress;
  };
  try {
    InitModules(standardOutput);
    Run();
  } catch (const pc::ProgramHalt& halt) {
    recordHalt(halt);
  } catch (const pc::QuitRequest&) {
    try {
      EndOnQuit();
    } catch (const pc::ProgramHalt& halt) {
      recordHalt(halt);
    } catch (const pc::QuitRequest&) {
      // Nothing more is waited for.
    }
  }
  Runtime.RunExitChain();
  // The replay tick must not outlive the run.
  Replayer.StopSong();
  Replayer.FreeSong();
  return Runtime.ProcessStatus().value_or(Runtime.ExitCode());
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
