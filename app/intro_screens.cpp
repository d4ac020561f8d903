#include "app/intro_screens.h"

#include <algorithm>

#include "app/keys_and_cursor.h"
#include "console/colours.h"

namespace app {

namespace {

using namespace console::colours;
constexpr uint16_t kNoChip = 0x00FF;  // DetectOpl's answer when no port answered
constexpr int kNoChipStatus = 1;
constexpr int kTitleColumn = 22;
constexpr int kFarewellRows = 9;

constexpr const char* kContactLine =
    "  Write to TINFOIL ORCHARDS for songs, bugs and greetings: orchards@example.org";
constexpr const char* kFreewareLine =
    "  This program is FREEWARE: copy it and pass it on, but do not sell it.";
constexpr const char* kThanksLine =
    "  Many thanks to the testers, the trackers and the listeners of the scene";
constexpr const char* kBetaTestingLine = "                            FOR THEIR BETATESTING !";

struct TypedLine {
  uint8_t row;
  const char* text;
};
constexpr TypedLine kDedication[] = {
    {9, "This little piece of code is dedicated to the following people :"},
    {11, "The composers of tracker music, for every song worth a replay"},
    {12, "The testers, for their patience with the early builds"},
    {13, "The listeners, for turning the volume up"},
    {14, "The demoscene, for showing what a PC can do"},
    {15, "The makers of the first sound cards, for the voice of FM"},
    {16, "The archivists, for keeping the old songs alive"},
    {17, "The BBS sysops, for spreading the files far and wide"},
    {19, "... and to all my other friends and contacts !"},
};

// Fade of one typed character, one display frame each.
constexpr uint8_t kTypeFade[] = {0x18, 0x17, 0x1F};  // dark grey, light grey, white on blue

void TitleBar(console::Console& console) {
  console.TextBackground(kBlue);
  console.TextColor(kWhite);
  console.GotoXY(1, 1);
  console.ClrEol();
  console.GotoXY(kTitleColumn, 1);
  console.Write(kTitle);
}

}  // namespace

uint8_t StartupScreen(ScreenContext& context) {
  console::Console& console = context.console;
  pc::Machine& machine = console.Machine();
  context.keyFilter.InstallKeyFilter();
  context.tables.Fill();
  const uint8_t savedTextMode = console.LastMode();
  console.TextMode(pc::kColourTextMode);
  // Chosen after the mode switch, so that direct writes land where the console writes: a
  // monochrome adapter stays in mode 7, any other one now shows the colour segment.
  context.screen.TextSegment = machine.TextSegmentForMode();

  console.TextBackground(kBlack);
  console.ClrScr();
  TitleBar(console);
  console.LineBreak();
  console.LineBreak();
  console.TextBackground(kBlack);
  console.Write("ADLIB ... ");
  if (context.replayer.DetectOpl(0) == kNoChip) {
    console.TextColor(kLightRed);
    console.WriteLine("not found !");
    console.Runtime().ProcessStatus() = kNoChipStatus;
    console.Halt(0);
  }
  console.TextColor(kLightGreen);
  console.WriteLine("detected");
  console.TextColor(kWhite);
  console.Write("Rasterbars ... ");
  return savedTextMode;
}

void FarewellScreen(console::Console& console) {
  console.TextBackground(kBlack);
  for (int row = 1; row <= kFarewellRows; ++row) {
    console.GotoXY(1, row);
    console.ClrEol();
  }
  TitleBar(console);
  console.LineBreak();
  console.GotoXY(1, 3);
  console.TextBackground(kBlack);
  console.TextColor(kWhite);
  console.WriteLine(kContactLine);
  console.GotoXY(1, 5);
  console.WriteLine(kFreewareLine);
  console.GotoXY(1, 7);
  console.TextColor(kCyan);
  console.WriteLine(kThanksLine);
  console.WriteLine(kBetaTestingLine);
  console.Halt(0);
}

void DedicationScreen(ScreenContext& context, uint8_t savedTextMode) {
  console::Console& console = context.console;
  HideCursor(console.Machine());
  context.playerScreen.DrawPlayerScreen(display::ScreenLayout::kFrameOnly);
  // The screen's mode set brings the cursor back, as a BIOS mode set does.
  HideCursor(console.Machine());
  console.TextBackground(kBlue);
  for (const TypedLine& line : kDedication) TypeCentered(context.screen, line.row, line.text);
  // Keys pressed while the lines were typed do not end the screen.
  FlushKeys(console);
  WaitForKey(console);
  FlushKeys(console);
  console.TextBackground(kBlack);
  console.ClrScr();
  console.TextMode(savedTextMode);
  console.Halt(0);
}

void TypeCentered(display::TextScreen& screen, uint8_t row, const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), pc::kTextColumns);
  if (length == 0 || row < 1) return;
  // The first character on column (80 - L) div 2 counted from 1; a text of 79 or 80
  // characters starts on the first column instead of before it.
  const size_t first = std::max<size_t>((pc::kTextColumns - length) / 2, 1) - 1;
  for (size_t i = 0; i < length; ++i) {
    const std::string character(1, text[i]);
    for (uint8_t attribute : kTypeFade) {
      screen.WriteAt(character, static_cast<uint8_t>(first + i), static_cast<uint8_t>(row - 1),
                     attribute);
      screen.WaitRetrace();
    }
  }
}

}  // namespace app
