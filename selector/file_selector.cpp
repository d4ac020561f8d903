#include "selector/file_selector.h"

#include "console/boxed_window.h"
#include "console/colours.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "pc/dos.h"
#include "safety/error_sites.h"

namespace selector {

namespace {

using namespace console::colours;

// Video BIOS function 01h cursor shapes: bit 5 of the start line hides the cursor.
constexpr uint8_t kCursorHiddenStart = 0x20, kCursorHiddenEnd = 0x20;
constexpr uint8_t kCursorShownStart = 0x06, kCursorShownEnd = 0x11;

constexpr int kLeftColumn = 10;  // the frame spans columns 10 to 70
constexpr int kRightColumn = 70;
constexpr int kInsideFirst = 11;  // the bar spans columns 11 to 69
constexpr int kInsideLast = 69;
constexpr int kWindowHeight = 13;  // borders, 11 list lines and the shadow row
constexpr int kLastBarLine = kListLines - 1;
constexpr int kPageSteps = 11;
// Above any possible top_, since the list has 500 slots, so the next step sees a difference and
// asks for a redraw.
constexpr int kNotDrawn = 9999;

constexpr uint8_t kShadowAttribute = 0x07;  // light grey on black
constexpr uint8_t kBarBackground = 0x30;    // cyan
constexpr uint8_t kPlainBackground = 0x70;  // light grey

// The rows the BIOS reports for the text screen, within the 25 rows that the screen copy
// holds; a BIOS that leaves the byte at 0 has the standard 25.
int ScreenRows(const pc::Machine& machine) {
  // The byte holds the row count less one: 24 gives 25 rows, and 49 gives 50, which is cut to the
  // rows of the screen copy.
  int rows = machine.BiosData()[pc::kBiosTextRowsMinusOne] + 1;
  return rows <= 1 ? pc::kTextRows : std::min(rows, pc::kTextRows);
}

uint8_t* AttributeAt(pc::Machine& machine, int column, int row) {  // 1-based
  return machine.TextMemory() + ((row - 1) * pc::kTextColumns + (column - 1)) * 2 + 1;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  // The root already ends in a slash, so "/" and "A.HSC" give "/A.HSC" and not "//A.HSC".
  return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

}  // namespace

FileSelector::FileSelector(console::Console& console, DirectoryList& list)
    : console_(console), list_(list) {}

std::string FileSelector::FileSelect(const std::string& mask, uint8_t topRow,
                                     uint8_t frameBackground) {
  pc::Machine& machine = console_.Machine();
  machine.SetCursorShape(kCursorHiddenStart, kCursorHiddenEnd);

  std::vector<uint8_t> screenSave;
  try {
    screenSave.resize(pc::kTextScreenBytes);
  } catch (const std::bad_alloc&) {
    pc::RunError(safety::kRunErrorHeapOverflow, safety::kSiteSelectorHeap);
  }
  std::memcpy(screenSave.data(), machine.TextMemory(), screenSave.size());

  const std::string savedDir = pc::dos::CurrentDirectory();
  pc::dos::PathParts parts = pc::dos::SplitPath(mask);
  mask_ = parts.name + parts.extension;
  if (!parts.directory.empty()) {
    if (int rc = pc::dos::ChangeDir(parts.directory); rc != 0) {
      pc::RunError(static_cast<uint16_t>(rc), safety::kSiteSelectorMaskDir);
    }
  }

  int rows = ScreenRows(machine);
  winRow_ = static_cast<uint8_t>(std::max(1, std::min<int>(topRow, rows - kWindowHeight)));
  std::string result;
  try {
    DrawFrame(frameBackground);
    list_.ReadDirectory(mask_, winRow_);
    result = Browse();
  } catch (const pc::QuitRequest&) {
    // The run ends as a normal end would; the process keeps the directory it started in.
    pc::dos::ChangeDir(savedDir);
    throw;
  }

  if (int rc = pc::dos::ChangeDir(savedDir); rc != 0) {
    pc::RunError(static_cast<uint16_t>(rc), safety::kSiteSelectorRestore);
  }
  std::memcpy(machine.TextMemory(), screenSave.data(), screenSave.size());
  machine.SetCursorShape(kCursorShownStart, kCursorShownEnd);
  console_.TextColor(kWhite);
  console_.TextBackground(kLightGrey);
  return result;
}

void FileSelector::Put(uint8_t colour, const std::string& text) {
  console_.TextColor(colour);
  console_.Write(text);
}

void FileSelector::DrawFrame(uint8_t frameBackground) {
  const int r = winRow_;
  console::DrawWindowBorder(console_, kLeftColumn, r, frameBackground, 20, " File-Selector ", 20);
  for (int row = r + 1; row <= r + kListLines; ++row) {
    console::DrawWindowInsideRow(console_, kLeftColumn, row);
  }
  const int bottom = r + kListLines + 1;
  console::DrawWindowBorder(console_, kLeftColumn, bottom, frameBackground, 4,
                            " Use    to move selector and       to execute ", 5);
  console_.GotoXY(22, bottom);
  Put(kYellow, "\x18\x19");
  console_.GotoXY(46, bottom);
  Put(kYellow, "Enter");

  pc::Machine& machine = console_.Machine();
  if (machine.VideoMode() == pc::kMonoTextMode) return;
  for (int row = r + 1; row <= r + kWindowHeight; ++row) {
    *AttributeAt(machine, kRightColumn + 1, row) = kShadowAttribute;
  }
  for (int column = kLeftColumn + 1; column <= kRightColumn + 1; ++column) {
    *AttributeAt(machine, column, r + kWindowHeight) = kShadowAttribute;
  }
}

std::string FileSelector::Browse() {
  top_ = 1;
  barLine_ = 0;
  drawnTop_ = kNotDrawn;
  redraw_ = true;
  outcome_ = 0;
  resultPath_.clear();
  while (outcome_ == 0) {
    if (redraw_) {
      list_.DrawList(winRow_, top_);
      redraw_ = false;
    }
    // Comes after DrawList, whose writing would otherwise cover the highlight.
    SetBar(true);
    uint16_t key = GetKey();
    int sel = top_ + barLine_;
    switch (key) {
      case pc::kKeyDown:
        if (sel < list_.EntryCount()) StepDown();
        break;
      case pc::kKeyUp:
        if (sel > 1) StepUp();
        break;
      case pc::kKeyPgDn:
        // StepDown stops by itself at the last entry, so no bound is needed here. From the first
        // entry of a long list, ten steps take the bar to the bottom line and the eleventh
        // scrolls, ending on entry 12. However many steps scroll, the list is drawn once.
        for (int i = 0; i < kPageSteps; ++i) StepDown();
        break;
      case pc::kKeyPgUp:
        for (int i = 0; i < kPageSteps; ++i) StepUp();
        break;
      case pc::kKeyHome:
        // The bar reaches beyond the columns that DrawList rewrites, so a redraw alone would leave
        // its ends highlighted on the old line.
        SetBar(false);
        barLine_ = 0;
        top_ = 1;
        redraw_ = true;
        break;
      case pc::kKeyEnd:
        if (sel <= list_.EntryCount() - 1) {
          // With 30 entries and the bar on entry 8 this takes 22 steps.
          for (int i = list_.EntryCount() - sel; i > 0; --i) StepDown();
        }
        break;
      case pc::kKeyEsc:
        outcome_ = 1;
        break;
      case pc::kKeyEnter:
        Choose(sel);
        break;
      default:
        break;  // every other key is read and ignored
    }
  }
  return outcome_ == 2 ? resultPath_ : std::string();
}

void FileSelector::StepDown() {
  SetBar(false);
  // The bar moves first, and the list scrolls only once the bar is on the bottom line.
  if (top_ + barLine_ < list_.EntryCount()) {
    if (barLine_ < kLastBarLine) {
      ++barLine_;
    } else {
      ++top_;
    }
  }
  // A move inside the window needs just the bar recoloured; the lines are redrawn only when the
  // first visible entry has changed.
  if (top_ != drawnTop_) redraw_ = true;
  drawnTop_ = top_;
}

void FileSelector::StepUp() {
  SetBar(false);
  if (barLine_ > 0) {
    --barLine_;
  } else if (top_ > 1) {
    --top_;
  }
  if (top_ != drawnTop_) redraw_ = true;
  drawnTop_ = top_;
}

void FileSelector::Reread() {
  SetBar(false);
  const std::string selected = list_.Entry(top_ + barLine_).Name;
  const int before = top_ + barLine_;
  list_.ReadDirectory(mask_, winRow_);
  // The bar stays on the entry it was on (names are unique in a list), on the same line
  // where the list allows; an entry gone leaves it at the same place in the list.
  const int count = list_.EntryCount();
  int index = std::min(before, count);
  for (int i = 1; i <= count; ++i) {
    if (list_.Entry(i).Name == selected) index = i;
  }
  barLine_ = std::min(barLine_, index - 1);
  top_ = std::min(index - barLine_, std::max(1, count - kLastBarLine));
  barLine_ = index - top_;
  list_.DrawList(winRow_, top_);
  drawnTop_ = top_;
  SetBar(true);
}

void FileSelector::SetBar(bool show) {
  pc::Machine& machine = console_.Machine();
  const int row = winRow_ + 1 + barLine_;
  if (machine.VideoMode() == pc::kMonoTextMode) {
    console_.GotoXY(kInsideFirst, row);
    console_.Write(show ? ">>>" : "   ");
    console_.GotoXY(kInsideLast - 2, row);
    console_.Write(show ? "<<<" : "   ");
    return;
  }
  const uint8_t background = show ? kBarBackground : kPlainBackground;
  for (int column = kInsideFirst; column <= kInsideLast; ++column) {
    uint8_t* attribute = AttributeAt(machine, column, row);
    *attribute = static_cast<uint8_t>((*attribute & 0x0F) + background);
  }
}

void FileSelector::Choose(int sel) {
  SetBar(false);
  // The position goes back to the top before the entry is acted on, ready for a new listing; sel
  // still holds the choice.
  barLine_ = 0;
  top_ = 1;
  drawnTop_ = kNotDrawn;
  redraw_ = true;
  if (sel < 1 || sel > list_.EntryCount()) return;  // no entry under the bar
  // A reference into the list's own table, which ReadDirectory overwrites: the name has to be used
  // before that call.
  const DirEntry& entry = list_.Entry(sel);
  switch (entry.Kind) {
    case kKindFile:
      resultPath_ = JoinPath(pc::dos::CurrentDirectory(), entry.Name);
      outcome_ = 2;
      break;
    case kKindDirectory:
      // The ".." entry takes this path too and leads to the parent.
      if (pc::dos::ChangeDir(entry.Name) != 0) {
        // A directory that can't be entered leaves the user in the root, listed.
        if (int rc = pc::dos::ChangeDir("/"); rc != 0) {
          pc::RunError(static_cast<uint16_t>(rc), safety::kSiteSelectorRoot);
        }
      }
      list_.ReadDirectory(mask_, winRow_);
      break;
    case kKindPlace: {
      // Home when it can be entered, else the root, as a drive falls back to its root.
      std::string home = entry.Name == kHomePlaceName ? pc::dos::HomeDirectory() : "/";
      // A home that is no directory gets an error code without an attempt to enter it, so the next
      // line's fallback to the root covers both failures.
      int rc = pc::dos::IsDirectory(home) ? pc::dos::ChangeDir(home) : pc::dos::kErrPathNotFound;
      if (rc != 0) rc = pc::dos::ChangeDir("/");
      if (rc != 0) pc::RunError(static_cast<uint16_t>(rc), safety::kSiteSelectorDrive);
      list_.ReadDirectory(mask_, winRow_);
      break;
    }
    default:
      break;
  }
}

uint16_t FileSelector::GetKey() {
  // Keys typed ahead are dropped, so a held key moves one step per pass.
  while (console_.KeyPressed()) {
    if (console_.ReadKey() == 0) console_.ReadKey();
  }
  pc::Machine& machine = console_.Machine();
  while (!console_.KeyPressed()) {
    // Files put into the folder meanwhile (a song opened on a page) join the list at once.
    if (machine.TakeFolderChanged()) Reread();
    machine.WaitRetrace();
  }
  uint8_t character = console_.ReadKey();
  if (character != 0) return character;
  return static_cast<uint16_t>(console_.ReadKey() << 8);
}

}  // namespace selector
