#include "display/monitor.h"

#include <algorithm>

#include "console/colours.h"

namespace display {

namespace {
constexpr uint8_t kLamp = 0xFF;  // the lamp glyph of the program's font
constexpr uint8_t kLitAttr = 0x1A, kUnlitAttr = 0x10, kLabelAttr = 0x1F, kPatternAttr = 0x0F,
                  kStruckAttr = 0x1F, kQuietAttr = 0x17, kGlyphAttr = 0x1A;
using namespace console::colours;
// Cells count from 0 here, so both bars cover columns 12 to 37.
constexpr uint8_t kBarColumn = 12, kSongBarRow = 22, kPatternBarRow = 23, kBarWidth = 26;
constexpr uint8_t kPositionRow = 12, kOrderColumn = 14, kRowColumn = 36;
constexpr int kViewRows = 7;
constexpr uint8_t kViewBottomRow = 19;
constexpr uint8_t kChannelLineColumn = 69, kFirstChannelRow = 10;
constexpr uint8_t kLeftBlockColumn = 3, kRightBlockColumn = 74, kBlockTopRow = 2;
constexpr uint8_t kLevelBarColumn = 49;  // lamp k sits at column 49 + k
constexpr uint8_t kMaxLevel = 15, kIdleLevel = 0xFF;
constexpr uint8_t kStruck = 0xFF;
constexpr uint8_t kHighestNote = 108;

uint8_t U8(int value) {
  return static_cast<uint8_t>(value);
}
}  // namespace

// Writes the unlit rest as well as the lit start, so a bar that gets shorter clears its old end.
// With value 32, max 64 and width 26, 32 * 26 / 64 gives 13 lit cells and 13 unlit ones.
void DrawProgressBar(TextScreen& screen, uint8_t column, uint8_t row, int32_t value, int32_t max,
                     uint8_t width, uint8_t litChar, uint8_t unlitChar) {
  // 64-bit product, so the quotient is exact for every 32-bit value.
  const auto filled = static_cast<uint8_t>(static_cast<int64_t>(value) * width / max);
  screen.WriteAt(std::string(filled, static_cast<char>(litChar)), column, row, kLitAttr);
  screen.WriteAt(std::string(static_cast<size_t>(width - filled), static_cast<char>(unlitChar)),
                 U8(column + filled), row, kUnlitAttr);
}

Monitor::Monitor(TextScreen& screen, PollStatusFn pollStatus, const PlayerOptions& options,
                 const DisplayTables& tables)
    : screen_(screen), pollStatus_(std::move(pollStatus)), options_(options), tables_(tables) {}

void Monitor::UpdateMonitor() {
  if (options_.RasterTime) screen_.SetBorderColor(kWhite);
  // A copy: the buffer behind the reference belongs to the replayer unit.
  const replayer::ReplayStatus status = pollStatus_();
  DrawSongBars(status);
  UpdatePatternCells(status);
  DrawPatternView(status);
  DrawChannelLines(status);
  DrawLevels(status);
  // Black comes before the wait, so the white stretch of the border covers the poll and the
  // drawing but not the idle time until the retrace.
  if (options_.RasterTime) screen_.SetBorderColor(kBlack);
  screen_.WaitRetrace();
}

void Monitor::DrawSongBars(const replayer::ReplayStatus& status) {
  // A damaged song can give a length of 0 or a position past its end; the bar then shows
  // full instead of running out of its cells.
  const int32_t max = std::max<int32_t>(songLength_, 1);
  // Positions count from 0, hence the + 1: with a length of 8, position 3 lights 4 * 26 / 8 = 13
  // cells and position 7 fills the bar.
  const int32_t value = std::min<int32_t>(status.OrderPos + 1, max);
  DrawProgressBar(screen_, kBarColumn, kSongBarRow, value, max, kBarWidth, kLamp, kLamp);
  screen_.WriteAt("$" + HexByte(status.OrderPos), kOrderColumn, kPositionRow, kLabelAttr);
  screen_.WriteAt("$" + HexByte(status.Row), kRowColumn, kPositionRow, kLabelAttr);
  // Rows above 63 would overfill the bar; the replayer never reports one.
  const int32_t row = std::min<int32_t>(status.Row + 1, kPatternRows);
  DrawProgressBar(screen_, kBarColumn, kPatternBarRow, row, kPatternRows, kBarWidth, kLamp, kLamp);
}

void Monitor::UpdatePatternCells(const replayer::ReplayStatus& status) {
  if (status.Row == lastRow_) return;
  lastRow_ = status.Row;
  if (status.Row >= kPatternRows) return;
  auto& cells = patternCells_[status.Row];
  for (int c = 1; c <= kChannels; ++c) {
    const auto channel = static_cast<size_t>(c - 1);
    const uint8_t note = status.LastNote[channel];
    // Every struck note has a text here, cut to the cell's three characters (109 is "C-1");
    // only the channel line keeps to the notes 1..108.
    const bool shown = status.NoteStruck[channel] == kStruck && note != 0;
    cells[static_cast<size_t>(c)] = shown ? NoteText(tables_, note).substr(0, 3) : "---";
  }
}

void Monitor::DrawPatternView(const replayer::ReplayStatus& status) {
  static const std::string kBlank(3, ' ');
  for (int c = 1; c <= kChannels; ++c) {
    // The current row sits at the bottom, on screen row 19, with the six before it above. At row
    // 2, r runs from -4 to 2: screen rows 13 to 16 are blanked and 17 to 19 show rows 0 to 2.
    for (int r = status.Row - (kViewRows - 1); r <= status.Row; ++r) {
      const uint8_t screenRow = U8(kViewBottomRow - (status.Row - r));
      if (r < 0) {
        screen_.WriteAt(kBlank, U8(4 * c), screenRow, kPatternAttr);
      } else if (r < kPatternRows) {
        // A row not yet recorded holds empty texts, which write nothing and leave the screen cells
        // unchanged.
        screen_.WriteAt(patternCells_[static_cast<size_t>(r)][static_cast<size_t>(c)], U8(4 * c),
                        screenRow, kPatternAttr);
      }
    }
  }
}

void Monitor::DrawChannelLines(const replayer::ReplayStatus& status) {
  for (int c = 1; c <= kChannels; ++c) {
    const auto channel = static_cast<size_t>(c - 1);
    const uint8_t attribute = status.NoteStruck[channel] == kStruck ? kStruckAttr : kQuietAttr;
    // A channel whose level has run down to idle shows no note.
    const uint8_t note = status.Level[channel] > kMaxLevel ? 0 : status.LastNote[channel];
    const std::string noteText =
        note >= 1 && note <= kHighestNote ? NoteText(tables_, note) : "---";
    screen_.WriteAt(noteText + " $" + HexByte(status.Instrument[channel]), kChannelLineColumn,
                    U8(kFirstChannelRow + c), attribute);
  }
}

// Clears the level bars itself, because DrawLevels leaves the bar of an idle channel standing. The
// recorded pattern cells and lastRow_ are not touched.
void Monitor::ResetChannelFields() {
  for (int c = 1; c <= kChannels; ++c) {
    // Three channels per line: channel 5 gets column offset 1 and row 3, so its cells are at
    // columns 4 and 75.
    const uint8_t blockColumn = U8((c - 1) % 3), blockRow = U8(kBlockTopRow + (c - 1) / 3);
    screen_.WriteAt(" ", U8(kLeftBlockColumn + blockColumn), blockRow, kGlyphAttr);
    screen_.WriteAt(" ", U8(kRightBlockColumn + blockColumn), blockRow, kGlyphAttr);
    screen_.WriteAt(std::string(kMaxLevel, static_cast<char>(kLamp)), U8(kLevelBarColumn + 1),
                    U8(kFirstChannelRow + c), kUnlitAttr);
    screen_.WriteAt("--- $00 ", kChannelLineColumn, U8(kFirstChannelRow + c), kQuietAttr);
  }
}

void Monitor::DrawLevels(const replayer::ReplayStatus& status) {
  for (int c = 1; c <= kChannels; ++c) {
    const auto channel = static_cast<size_t>(c - 1);
    const uint8_t level = status.Level[channel];
    const bool audible = level >= 1 && level <= kMaxLevel;
    const std::string glyph(1, audible ? static_cast<char>(tables_.LevelGlyphs[level]) : ' ');
    const uint8_t blockColumn = U8((c - 1) % 3), blockRow = U8(kBlockTopRow + (c - 1) / 3);
    screen_.WriteAt(glyph, U8(kLeftBlockColumn + blockColumn), blockRow, kGlyphAttr);
    screen_.WriteAt(glyph, U8(kRightBlockColumn + blockColumn), blockRow, kGlyphAttr);
    // An idle channel keeps its last bar; any other level above 15 draws as 15.
    if (level == kIdleLevel) continue;
    const int lit = std::min<int>(level, kMaxLevel);
    const std::string lamp(1, static_cast<char>(kLamp));
    for (int k = 1; k <= kMaxLevel; ++k) {
      // Each lamp has the colour of its own position, not of the level: level 11 shows nine green
      // lamps, two yellow ones and four unlit.
      const uint8_t attribute = k <= lit ? tables_.LevelColors[static_cast<size_t>(k)] : kUnlitAttr;
      screen_.WriteAt(lamp, U8(kLevelBarColumn + k), U8(kFirstChannelRow + c), attribute);
    }
  }
}

}  // namespace display
