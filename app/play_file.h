#pragma once
// Plays one song file until the user leaves it: the full player screen, or with /Q the
// one-line "Playing [ ]" display.
#include <cstdint>
#include <string>

#include "app/song_ending.h"
#include "console/console.h"
#include "display/monitor.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "display/visualiser.h"
#include "replayer/replayer_unit.h"
#include "selector/file_selector.h"

namespace app {

// The process status of a run in which a named song could not be found or loaded.
inline constexpr int kFileFailedStatus = 1;

// The modules and the shared state that playing a song reaches.
struct PlaybackContext {
  console::Console& console;
  display::TextScreen& screen;
  replayer::ReplayerUnit& replayer;
  display::PlayerScreen& playerScreen;
  display::Monitor& monitor;
  display::Visualiser& visualiser;
  selector::FileSelector& fileSelector;
  const display::PlayerOptions& options;
  // Ends a song without a key when the run asks for it (--loops, --seconds).
  SongEndingClock& ending;
};

// Esc leaves; F1 (full display) runs the visualiser and comes back to the same song; any
// other key leaves the song in list mode and opens the file selector in browse mode, whose
// choice replaces the song. On return the song is stopped and freed and the cursor visible.
// False when the file named did not load (no song played).
bool PlayFile(PlaybackContext& context, const std::string& fileName);
// The file selector on the songs of the folder (the current directory when empty); the
// chosen path, or "" for none.
std::string SelectSong(selector::FileSelector& fileSelector, const std::string& folder = "");

}  // namespace app
