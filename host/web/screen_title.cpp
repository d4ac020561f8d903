/*
 * Reads the song's name back out of text memory, taking the fixed label as proof that the player
 * screen is up, and builds the page title from the result.
 */
#include "host/web/screen_title.h"

#include <string_view>

#include "pc/cp437.h"

namespace host {

namespace {

// The player screen's name field: its label at column 4 and the name from column 15 of row 8,
// 25 cells wide.
constexpr int kNameRow = 8;
constexpr int kLabelColumn = 4;
constexpr std::string_view kLabel = "FILENAME :";
constexpr int kFieldColumn = 15;
constexpr int kFieldWidth = 25;

}  // namespace

std::optional<std::string> SongNameOnScreen(const pc::Machine& machine) {
  if (machine.VideoMode() != 3) return std::nullopt;
  // Each cell is two bytes, character then attribute, so row 8 starts at byte 8 * 80 * 2 = 1280
  // and column c at c * 2 within it.
  const uint8_t* row = machine.TextMemory() + kNameRow * pc::kTextColumns * 2;
  for (size_t i = 0; i < kLabel.size(); ++i) {
    if (row[(kLabelColumn + i) * 2] != static_cast<uint8_t>(kLabel[i])) return std::nullopt;
  }
  // `end` is exclusive: an 8-character name brings it from 40 down to 23. Spaces inside the name
  // stay.
  int end = kFieldColumn + kFieldWidth;
  while (end > kFieldColumn && row[(end - 1) * 2] == ' ') --end;
  if (end == kFieldColumn) return std::nullopt;
  std::string name;
  for (int column = kFieldColumn; column < end; ++column) name += pc::Cp437ToUtf8(row[column * 2]);
  return name;
}

std::string PageTitle(const std::optional<std::string>& songName) {
  return songName ? "Quavertone - " + *songName : "Quavertone";
}

}  // namespace host
