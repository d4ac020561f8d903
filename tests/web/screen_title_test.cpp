/*
 * Checks how the song name is read back from text memory and turned into a page title. Each case
 * paints a label, a field and a box edge on a blank screen; a name is expected only in text mode,
 * beside the right label, from a field that is not blank.
 */
#include "host/web/screen_title.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void Write(pc::Machine& machine, int column, int row, const char* text) {
  uint8_t* cell = machine.TextMemory() + (row * pc::kTextColumns + column) * 2;
  // Cells are two bytes, character first; the attribute byte is left as it was.
  for (size_t i = 0; i < std::strlen(text); ++i) cell[i * 2] = static_cast<uint8_t>(text[i]);
}

TEST(ScreenTitle, NamesTheSongThatThePlayerScreenShows) {
  struct Case {
    const char* name;
    const char* label;  // at column 4 of row 8
    const char* field;  // at column 15 of row 8
    uint8_t mode;
    std::optional<std::string> song;
  } cases[] = {
      {"player screen", "FILENAME :", "march.hsc", 3, "march.hsc"},
      {"a name that fills the field", "FILENAME :", "abcdefghijklmnopqrstuvwxy", 3,
       "abcdefghijklmnopqrstuvwxy"},
      {"code page 437 shown as Unicode", "FILENAME :", "\x82t\x82.hsc", 3, "\u00e9t\u00e9.hsc"},
      {"blank field", "FILENAME :", "", 3, std::nullopt},
      {"another screen", "FILESIZE :", "march.hsc", 3, std::nullopt},
      {"graphics mode", "FILENAME :", "march.hsc", 0x13, std::nullopt},
  };
  for (const Case& c : cases) {
    pc::Machine machine;
    machine.SetVideoMode(3);
    std::memset(machine.TextMemory(), ' ', pc::kTextScreenBytes);
    Write(machine, 4, 8, c.label);
    Write(machine, 15, 8, c.field);
    // The field runs from column 15 to 39, so the 25-letter name touches this edge, which must not
    // end up in the result.
    Write(machine, 40, 8, "|");  // the box's edge, beyond the field
    if (c.mode != 3) machine.SetVideoMode(c.mode);
    EXPECT_EQ(host::SongNameOnScreen(machine), c.song) << c.name;
  }
}

TEST(ScreenTitle, PageTitle) {
  EXPECT_EQ(host::PageTitle("march.hsc"), "Quavertone - march.hsc");
  EXPECT_EQ(host::PageTitle(std::nullopt), "Quavertone");
}

}  // namespace
