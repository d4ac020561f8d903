/*
 * Paints the fixed background of the player display, on which the live fields are later refreshed.
 * Work goes from the outside in: mode and font first, then the two outer panels, then for the full
 * layout the inner boxes with their labels and idle fields, and last the logo and banner. This
 * order matters because DrawBox blanks its interior and would wipe out text already there. Boxes
 * go through the console, which counts from 1 and has a moving cursor, while texts go through
 * TextScreen with cells counted from 0 and an attribute of their own.
 */
#include "display/player_screen.h"

#include <array>
#include <string>

#include "console/colours.h"
#include "display/screen_font.h"

namespace display {

namespace {

using namespace console::colours;
constexpr uint8_t kLabelAttr = 0x1F, kUnlitAttr = 0x10, kQuietAttr = 0x17, kPatternAttr = 0x0F;
constexpr uint8_t kColourTextMode = 3;  // BIOS video mode 3, 80x25 colour text
constexpr uint8_t kLamp = 0xFF;
// Code-page-437 single-line box drawing.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9',
               kHorizontal = '\xC4', kVertical = '\xB3';

// Corners are 0-based cells and belong to the box. A light colour at the top left with a dark one
// at the bottom right looks raised; swapping the two makes the box look sunken.
struct Box {
  int left, top, right, bottom;
  uint8_t light, dark;
};
constexpr Box kTopPanel{0, 0, 79, 6, kLightBlue, kBlack};
constexpr Box kBottomPanel{0, 21, 79, 24, kLightBlue, kBlack};
// The boxes of the full layout after the two panels, in drawing order.
constexpr std::array<Box, 8> kInnerBoxes{{
    {2, 7, 40, 10, kLightBlue, kBlack},    // file name and size
    {2, 11, 40, 20, kLightBlue, kBlack},   // position, row and pattern view
    {2, 1, 6, 5, kBlack, kLightBlue},      // left level glyph block
    {73, 1, 77, 5, kBlack, kLightBlue},    // right level glyph block
    {54, 7, 65, 9, kLightBlue, kBlack},    // analyzer title
    {43, 10, 47, 20, kBlack, kLightBlue},  // channel numbers
    {48, 10, 66, 20, kBlack, kLightBlue},  // level bars
    {67, 10, 77, 20, kBlack, kLightBlue},  // note and instrument lines
}};

struct Label {
  const char* text;
  uint8_t column, row;
};
// The texts leave room for the live values: "PATTERN :" covers columns 4 to 12 and its value
// starts at 14, "POSITION :" ends at 34 and its value starts at 36.
constexpr std::array<Label, 6> kLabels{{
    {"FILENAME :", 4, 8},
    {"FILESIZE :", 4, 9},
    {"PATTERN :            POSITION :", 4, 12},
    {"ANALYZER", 56, 8},
    {"SONG    :", 2, 22},
    {"PATTERN :", 2, 23},
}};

constexpr uint8_t kLogoColumn = 10, kLogoTopRow = 1;
// The logo drawn with stand-ins that read as the block characters they become:
// '#' full block, '^' upper half, '_' lower half, '[' left half, ']' right half.
constexpr std::array<const char*, 5> kLogoDrawing{{
    "_###_ #   # _###_ #   # ##### ####_ ##### _###_ #_  # ####",
    "#   # #   # #   # #   # #     #   #   #   #   # ##_ # #   ",
    "#   # #   # ##### ]_ _[ ####  ####^   #   #   # # ^_# ### ",
    "# ^_# #   # #   #  ]_[  #     # ^_    #   #   # #  ^# #    ",
    "^^^^_ ^^^^^ ^   ^   ^   ^^^^^ ^   ^   ^   ^^^^^ ^   ^ ^^^^ ",
}};

// Translates one character to one character, so the columns of the drawing stay aligned; anything
// not listed becomes a blank.
std::string LogoRow(const char* drawing) {
  std::string row;
  for (const char* p = drawing; *p != '\0'; ++p) {
    switch (*p) {
      case '#':
        row += '\xDB';
        break;
      case '^':
        row += '\xDF';
        break;
      case '_':
        row += '\xDC';
        break;
      case '[':
        row += '\xDD';
        break;
      case ']':
        row += '\xDE';
        break;
      default:
        row += ' ';
        break;
    }
  }
  return row;
}

constexpr uint8_t kBannerColumn = 42, kBannerRow = 22, kNoticeColumn = 40, kNoticeRow = 23;
constexpr const char* kBanner = "Quavertone V1.1 - written by Vexel";
constexpr const char* kNotice = "Freeware: copy it, share it, enjoy it!";

constexpr int kChannels = 9;
// These positions must agree with those the monitor draws at. Its level bar constant is 49 because
// it adds the lamp number, so lamp 1 falls on column 50 as here.
constexpr uint8_t kFirstChannelRow = 10, kChannelNumberColumn = 45, kLevelBarColumn = 50,
                  kChannelLineColumn = 69;
constexpr int kLevelLamps = 15;
constexpr uint8_t kViewTopRow = 13, kViewBottomRow = 19;

}  // namespace

// The mode set brings back the built-in font and the starting colours, so the background colour
// and the program's font have to be set after it.
void PlayerScreen::DrawPlayerScreen(ScreenLayout layout) {
  console_.TextMode(kColourTextMode);
  console_.TextBackground(kBlue);
  console_.ClrScr();
  screen_.LoadFont(kScreenFont.data());
  for (const Box& box : {kTopPanel, kBottomPanel}) {
    DrawBox(box.left, box.top, box.right, box.bottom, box.light, box.dark, kBlue);
  }
  if (layout == ScreenLayout::kFull) DrawFullLayout();
  DrawLogoAndBanner();
}

void PlayerScreen::DrawFullLayout() {
  // The two glyph blocks lie inside the top panel, so they can only be drawn once that panel is in
  // place.
  for (const Box& box : kInnerBoxes) {
    DrawBox(box.left, box.top, box.right, box.bottom, box.light, box.dark, kBlue);
  }
  for (const Label& label : kLabels)
    screen_.WriteAt(label.text, label.column, label.row, kLabelAttr);
  // Unlit lamps use the same glyph as lit ones; only the attribute tells them apart.
  const std::string unlitBar(kLevelLamps, static_cast<char>(kLamp));
  for (int i = 1; i <= kChannels; ++i) {
    const auto row = static_cast<uint8_t>(kFirstChannelRow + i);
    screen_.WriteAt(unlitBar, kLevelBarColumn, row, kUnlitAttr);
    screen_.WriteAt("--- $00 ", kChannelLineColumn, row, kQuietAttr);
    // One digit is enough as long as there are at most nine channels.
    screen_.WriteAt(std::string(1, static_cast<char>('0' + i)), kChannelNumberColumn, row,
                    kLabelAttr);
  }
  for (int i = 1; i <= kChannels; ++i) {
    // The unsigned counter may run downwards because it stops at 12, well before it could wrap
    // below 0.
    for (uint8_t row = kViewBottomRow; row >= kViewTopRow; --row) {
      screen_.WriteAt("   ", static_cast<uint8_t>(4 * i), row, kPatternAttr);
    }
  }
}

void PlayerScreen::DrawLogoAndBanner() {
  uint8_t row = kLogoTopRow;
  for (const char* drawing : kLogoDrawing)
    screen_.WriteAt(LogoRow(drawing), kLogoColumn, row++, kLabelAttr);
  screen_.WriteAt(kBanner, kBannerColumn, kBannerRow, kLabelAttr);
  screen_.WriteAt(kNotice, kNoticeColumn, kNoticeRow, kLabelAttr);
}

// Draws the light edges first, then the dark ones. The top right corner belongs to the dark part
// and the bottom left corner to the light part.
void PlayerScreen::DrawBox(int left, int top, int right, int bottom, uint8_t light, uint8_t dark,
                           uint8_t background) {
  // The console counts from 1; the last cell of the screen must not scroll it.
  console_.ExtendWindowBelowScreen(true);
  // Leaves the cursor just right of the cell, which lets the horizontal runs below follow a corner
  // without another GotoXY.
  auto put = [this](int column, int row, char c) {
    console_.GotoXY(column + 1, row + 1);
    console_.Write(c);
  };
  console_.TextBackground(background);
  console_.TextColor(light);
  put(left, top, kTopLeft);
  // Fills the cells between the corners: for left 0 and right 79 that is 78 characters, columns 1
  // to 78. With left < right the count cannot go negative.
  console_.Write(std::string(static_cast<size_t>(right - left - 1), kHorizontal));
  for (int row = top + 1; row < bottom; ++row) put(left, row, kVertical);
  put(left, bottom, kBottomLeft);
  console_.TextColor(dark);
  console_.Write(std::string(static_cast<size_t>(right - left - 1), kHorizontal));
  put(right, top, kTopRight);
  put(right, bottom, kBottomRight);
  for (int row = top + 1; row < bottom; ++row) put(right, row, kVertical);
  const std::string interior(static_cast<size_t>(right - left - 1), ' ');
  for (int row = top + 1; row < bottom; ++row) {
    // The first interior cell is left + 1, which is left + 2 in the console's count.
    console_.GotoXY(left + 2, row + 1);
    console_.Write(interior);
  }
  // The limit goes back only after the last write, since the bottom panel reaches the screen's
  // last cell at column 79, row 24.
  console_.ExtendWindowBelowScreen(false);
}

}  // namespace display
