#pragma once
// The live fields of the player screen, refreshed once per display frame from the replay's
// status snapshot: progress bars, position, pattern view, channel lines, level glyphs and
// level bars.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "display/display_tables.h"
#include "display/player_options.h"
#include "display/text_screen.h"
#include "replayer/replayer_unit.h"

namespace display {

// A bar of width cells of which the first value * width / max (rounded down) are lit.
// Needs max >= 1 and 0 <= value <= max.
void DrawProgressBar(TextScreen& screen, uint8_t column, uint8_t row, int32_t value, int32_t max,
                     uint8_t width, uint8_t litChar, uint8_t unlitChar);

class Monitor {
 public:
  using PollStatusFn =
      std::function<const replayer::ReplayStatus&()>;  // PollStatus, then the buffer
  Monitor(TextScreen& screen, PollStatusFn pollStatus, const PlayerOptions& options,
          const DisplayTables& tables);

  // The order entries of the song that plays (SongLength), which the song bar counts up to;
  // set each time a song is loaded.
  void SetSongLength(uint8_t songLength) { songLength_ = songLength; }
  uint8_t SongLength() const { return songLength_; }

  // One refresh of every live field; returns after the end of the next vertical retrace.
  void UpdateMonitor();
  // The channel cells of both level blocks, the level bars and the channel lines as when
  // idle: for while something else (the selector) keeps the refreshes away.
  void ResetChannelFields();

  static constexpr int kPatternRows = 64;
  static constexpr int kChannels = 9;
  // Texts of at most three characters per pattern row and screen channel 1..9 (index 0
  // unused); empty until the first refresh that sees that row. Kept for the whole run.
  using PatternCellTable = std::array<std::array<std::string, kChannels + 1>, kPatternRows>;
  const PatternCellTable& PatternCells() const { return patternCells_; }
  uint8_t LastRow() const { return lastRow_; }

 private:
  void DrawSongBars(const replayer::ReplayStatus& status);
  void UpdatePatternCells(const replayer::ReplayStatus& status);
  void DrawPatternView(const replayer::ReplayStatus& status);
  void DrawChannelLines(const replayer::ReplayStatus& status);
  void DrawLevels(const replayer::ReplayStatus& status);

  TextScreen& screen_;
  PollStatusFn pollStatus_;
  const PlayerOptions& options_;
  uint8_t songLength_ = 0;
  const DisplayTables& tables_;
  PatternCellTable patternCells_{};
  // No row number, so the first refresh takes its row as new.
  uint8_t lastRow_ = 0xFF;
};

}  // namespace display
