/*
 * Keeps a text console on the machine's text memory, where each cell is a character byte followed
 * by an attribute byte. Output shares a cursor counted from 1 and one current attribute: Write
 * handles control characters, PutChar stores and wraps, ScrollUp frees the bottom row, and
 * SyncCursor hands the final position to the machine. Keyboard input passes through ReadKey, which
 * may hold a scan code back for the next call.
 */
#include "console/console.h"

#include <cstring>

namespace console {

Console::Console(pc::Machine& machine, pc::Runtime& runtime, std::vector<std::string> arguments)
    : machine_(machine),
      runtime_(runtime),
      arguments_(std::move(arguments)),
      startMode_(machine.StartVideoMode()) {
  // The library takes over the screen as the program found it: cursor at its BIOS place.
  column_ = machine.CursorColumn() + 1;
  row_ = machine.CursorRow() + 1;
}

void Console::TextMode(uint8_t mode) {
  machine_.SetVideoMode(mode);
  windowBottom_ = pc::kTextRows;
  windowExtended_ = false;
  attr_ = startAttr_;
  column_ = row_ = 1;
  SyncCursor();
}

// Any bit in the high half of n turns on blink, bit 7 of the attribute, while the background
// stays: 0x8E over 0x1F gives 0x9E.
void Console::TextColor(uint8_t n) {
  uint8_t foreground = n & 0x0F;
  uint8_t blink = (n & 0xF0) ? 0x80 : 0x00;
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | foreground | blink);
}

void Console::TextBackground(uint8_t n) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((n & 0x07) << 4));
}

// A position out of range leaves the cursor where it was. An extended window accepts one more row,
// below its bottom.
void Console::GotoXY(int column, int row) {
  int bottom = windowExtended_ ? windowBottom_ + 1 : windowBottom_;
  if (column < 1 || column > pc::kTextColumns || row < 1 || row > bottom) return;
  column_ = column;
  row_ = row;
  SyncCursor();
}

void Console::ExtendWindowBelowScreen(bool extend) {
  windowExtended_ = extend;
}

uint8_t* Console::Cell(int column, int row) {
  return machine_.TextMemory() + ((row - 1) * pc::kTextColumns + (column - 1)) * 2;
}

void Console::ScrollUp() {
  uint8_t* text = machine_.TextMemory();
  const int rowBytes = pc::kTextColumns * 2;
  // Source and destination overlap, so this must be memmove; the freed bottom row is then blanked
  // in the current attribute.
  std::memmove(text, text + rowBytes, static_cast<size_t>((windowBottom_ - 1) * rowBytes));
  uint8_t* last = text + (windowBottom_ - 1) * rowBytes;
  for (int c = 0; c < pc::kTextColumns; ++c) last[c * 2] = ' ', last[c * 2 + 1] = attr_;
}

void Console::PutChar(uint8_t c) {
  if (row_ <= windowBottom_) {
    uint8_t* cell = Cell(column_, row_);
    cell[0] = c;
    cell[1] = attr_;
  }
  // The wrap comes at once after the last column, so filling the bottom right cell scrolls. In an
  // extended window the cursor moves below the bottom instead, and characters written there are
  // dropped.
  if (++column_ > pc::kTextColumns) {
    column_ = 1;
    ++row_;
  }
  if (row_ > windowBottom_ && !windowExtended_) {
    ScrollUp();
    row_ = windowBottom_;
  }
}

void Console::Write(const std::string& text) {
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\r':
        column_ = 1;
        break;
      case '\n':
        // A line feed keeps the column, which is why LineBreak sends a carriage return first.
        ++row_;
        if (row_ > windowBottom_ && !windowExtended_) {
          ScrollUp();
          row_ = windowBottom_;
        }
        break;
      case 7:
        break;  // the bell is not sounded
      case 8:
        if (column_ > 1) --column_;
        break;
      default:
        PutChar(c);
        break;
    }
  }
  SyncCursor();
}

void Console::WriteNumber(int64_t n) {
  Write(std::to_string(n));
}

void Console::LineBreak() {
  Write(std::string("\r\n"));
}

void Console::ClrScr() {
  for (int r = 1; r <= windowBottom_; ++r) {
    for (int c = 1; c <= pc::kTextColumns; ++c) {
      uint8_t* cell = Cell(c, r);
      cell[0] = ' ';
      cell[1] = attr_;
    }
  }
  column_ = row_ = 1;
  SyncCursor();
}

void Console::ClrEol() {
  if (row_ > windowBottom_) return;
  for (int c = column_; c <= pc::kTextColumns; ++c) {
    uint8_t* cell = Cell(c, row_);
    cell[0] = ' ';
    cell[1] = attr_;
  }
}

// The machine counts from 0, and a cursor below the screen is shown on the last row while row_
// keeps its real value.
void Console::SyncCursor() {
  int row = row_ > pc::kTextRows ? pc::kTextRows : row_;
  machine_.SetCursorPosition(static_cast<uint8_t>(column_ - 1), static_cast<uint8_t>(row - 1));
}

// A held scan code counts as a key, so a caller that polls first still fetches the second half.
bool Console::KeyPressed() const {
  return pendingScan_ || machine_.KeyWaiting();
}

uint8_t Console::ReadKey() {
  if (pendingScan_) {
    pendingScan_ = false;
    return pendingScanCode_;
  }
  uint16_t code = machine_.ReadKey();
  auto character = static_cast<uint8_t>(code & 0xFF);
  // A key without a character takes two calls: code 0x4800 returns 0 now and 0x48 next time.
  if (character == 0) {
    pendingScan_ = true;
    pendingScanCode_ = static_cast<uint8_t>(code >> 8);
  }
  return character;
}

void Console::Sound(uint32_t hz) {
  machine_.Tone(hz);
}
void Console::NoSound() {
  machine_.ToneOff();
}
void Console::Delay(uint32_t milliseconds) {
  machine_.Delay(milliseconds);
}

// Arguments count from 1; index 0 or one past the end gives an empty string.
std::string Console::ParamStr(int i) const {
  if (i < 1 || i > ParamCount()) return {};
  return arguments_[static_cast<size_t>(i - 1)];
}

}  // namespace console
