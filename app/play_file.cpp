#include "app/play_file.h"

#include <optional>

#include "app/count_orders.h"
#include "app/keys_and_cursor.h"
#include "console/colours.h"
#include "pc/dos.h"
#include "selector/name_display.h"

namespace app {

namespace {

using namespace console::colours;

// The name and size fields of the player screen, counted from 0, just after their labels.
constexpr uint8_t kFieldColumn = 15;
constexpr uint8_t kNameRow = 8;
constexpr uint8_t kSizeRow = 9;
constexpr size_t kFieldWidth = 25;
constexpr uint8_t kFieldAttribute = 0x1F;  // white on blue
// The size field once more, as the console counts (from 1).
constexpr int kSizeCursorColumn = 16;
constexpr int kSizeCursorRow = 10;

// The one-line display: "Playing [ ]" on row 6, the spinner between the brackets, the name
// from column 13 (all counted from 1).
constexpr int kPlayingRow = 6;
constexpr int kSpinnerColumn = 10;
constexpr int kNameColumn = 13;
constexpr const char kSpinner[] = "/-\\|";
constexpr uint8_t kSpinnerPhases = 4;

// Where the file selector opens, and on what.
constexpr const char* kSongMask = "*.HSC";
constexpr uint8_t kSelectorTopRow = 8;
constexpr uint8_t kSelectorBackground = kMagenta;

std::string ShownNameOf(const std::string& fileName) {
  const pc::dos::PathParts parts = pc::dos::SplitPath(fileName);
  return parts.name + parts.extension;
}

// StartSong does nothing while a song plays (after the selector was left without a choice),
// and then the song's planned end stays where it was.
void StartAndArm(PlaybackContext& context) {
  const bool wasPlaying = context.replayer.SongStarted();
  context.replayer.StartSong();
  if (!wasPlaying && context.replayer.SongStarted()) context.ending.Arm();
}

void StopAndFree(PlaybackContext& context) {
  context.replayer.StopSong();
  context.ending.Disarm();
  context.replayer.FreeSong();
}

// Waits for a key, doing `idle` between looks; nullopt when the song reached its planned end
// first, which moves on as Esc or a key in list mode would.
template <typename Idle>
std::optional<uint16_t> NextKey(PlaybackContext& context, Idle idle) {
  while (!context.console.KeyPressed() && !context.ending.Due()) idle();
  if (context.ending.Due()) return std::nullopt;
  return ReadKeyCode(context.console);
}

// Esc leaves the song, and so does any key in list mode; another key opens the selector.
bool LeavesTheSong(const PlaybackContext& context, uint16_t key) {
  return key == pc::kKeyEsc || !context.options.SelectOnKey;
}

void ShowNameAndSize(PlaybackContext& context, const std::string& shownName) {
  console::Console& console = context.console;
  console.TextColor(kWhite);
  console.TextBackground(kBlue);
  context.screen.WriteAt(selector::DisplayName(shownName, kFieldWidth), kFieldColumn, kNameRow,
                         kFieldAttribute);
  console.GotoXY(kSizeCursorColumn, kSizeCursorRow);
  console.WriteNumber(context.replayer.SongSize());
  console.Write(" Bytes");
}

bool PlayFullDisplay(PlaybackContext& context, std::string fileName) {
  console::Console& console = context.console;
  replayer::ReplayerUnit& replayer = context.replayer;
  const std::string blankField(kFieldWidth, ' ');
  std::string shownName;
  bool leave = true;  // true only on the first pass until a key decides otherwise
  bool played = true;
  for (;;) {
    if (leave) {
      context.playerScreen.DrawPlayerScreen(display::ScreenLayout::kFull);
      replayer.SetReplayOptions(replayer::PollMode::kTimerTick, replayer::TimerUse::kChainOldTimer);
    }
    context.screen.WriteAt(blankField, kFieldColumn, kNameRow, kFieldAttribute);
    context.screen.WriteAt(blankField, kFieldColumn, kSizeRow, kFieldAttribute);
    const bool loaded = replayer.LoadSong(fileName);
    if (!loaded && leave) {
      played = false;
      break;
    }
    // Also after a chosen file that did not load: the cursor stays hidden while the keys work.
    HideCursor(console.Machine());
    if (loaded) {
      if (!fileName.empty()) context.monitor.SetSongLength(CountOrders(fileName));
      if (!context.visualiser.Used()) StartAndArm(context);
      const std::string name = ShownNameOf(fileName);
      if (!name.empty()) shownName = name;
      ShowNameAndSize(context, shownName);
    }
    // A file chosen in the selector that did not load is not tried again: the keys keep
    // working with nothing playing.
    context.visualiser.ClearUsed();

    FlushKeys(console);
    const std::optional<uint16_t> key = NextKey(context, [&] { context.monitor.UpdateMonitor(); });
    if (!key) break;

    if (*key == pc::kKeyF1) context.visualiser.RunVisualiser();
    if (context.visualiser.Used()) {
      // The key that closed the visualiser is thrown away by the next FlushKeys.
      leave = false;
      continue;
    }
    if (LeavesTheSong(context, *key)) break;
    context.monitor.ResetChannelFields();
    leave = false;
    fileName = SelectSong(context.fileSelector);
    if (!fileName.empty()) StopAndFree(context);
  }
  StopAndFree(context);
  ShowCursor(console.Machine());
  return played;
}

// The blanks up to the end of the row wipe a longer name that stood there: names run to the
// whole row here, so a fixed number of blanks would leave the tail of a long one behind.
void WritePlayingName(console::Console& console, const std::string& fileName) {
  const size_t lineRoom = pc::kTextColumns - kNameColumn + 1;  // up to the last column
  std::string text = "(" + selector::DisplayName(ShownNameOf(fileName), lineRoom - 2) + ")";
  text.resize(lineRoom, ' ');
  console.GotoXY(kNameColumn, kPlayingRow);
  console.Write(text);
}

bool PlayMinimalDisplay(PlaybackContext& context, std::string fileName) {
  console::Console& console = context.console;
  replayer::ReplayerUnit& replayer = context.replayer;
  console.GotoXY(1, kPlayingRow);
  console.TextColor(kWhite);
  console.TextBackground(kBlack);
  console.WriteLine("Playing [ ]");
  replayer.SetReplayOptions(replayer::PollMode::kTimerTick, replayer::TimerUse::kChainOldTimer);
  const bool played = replayer.LoadSong(fileName);
  if (played) {
    StartAndArm(context);
    WritePlayingName(console, fileName);
  } else {
    // The name of an earlier song in the list would otherwise stand beside an empty spinner.
    console.GotoXY(kNameColumn, kPlayingRow);
    console.Write(std::string(pc::kTextColumns - kNameColumn + 1, ' '));
  }
  uint8_t phase = 0;
  for (;;) {
    FlushKeys(console);
    console.TextColor(kLightGreen);
    console.TextBackground(kBlack);
    HideCursor(console.Machine());
    const std::optional<uint16_t> key = NextKey(context, [&] {
      phase = static_cast<uint8_t>(phase % kSpinnerPhases + 1);
      console.GotoXY(kSpinnerColumn, kPlayingRow);
      console.Write(kSpinner[phase - 1]);
      context.screen.WaitRetrace();
    });
    if (!key || LeavesTheSong(context, *key)) break;
    fileName = SelectSong(context.fileSelector);
    if (fileName.empty()) continue;
    StopAndFree(context);
    if (replayer.LoadSong(fileName)) {
      // The new name comes out in light green, whatever colours the selector left.
      console.TextColor(kLightGreen);
      console.TextBackground(kBlack);
      StartAndArm(context);
      WritePlayingName(console, fileName);
    }
  }
  StopAndFree(context);
  ShowCursor(console.Machine());
  return played;
}

}  // namespace

std::string SelectSong(selector::FileSelector& fileSelector, const std::string& folder) {
  std::string mask = folder;
  if (!mask.empty() && mask.back() != '/') mask += '/';
  return fileSelector.FileSelect(mask + kSongMask, kSelectorTopRow, kSelectorBackground);
}

bool PlayFile(PlaybackContext& context, const std::string& fileName) {
  context.visualiser.ClearUsed();
  if (context.options.NoEqualizers) return PlayMinimalDisplay(context, fileName);
  return PlayFullDisplay(context, fileName);
}

}  // namespace app
