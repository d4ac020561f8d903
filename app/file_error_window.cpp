#include "app/file_error_window.h"

#include <array>
#include <cstring>

#include "app/keys_and_cursor.h"
#include "pc/dos.h"

namespace app {

namespace {

constexpr uint8_t kRed = 4, kLightGrey = 7, kDarkGrey = 8, kYellow = 14, kWhite = 15;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kMonoVideoMode = 7;          // BIOS mode byte of the monochrome adapter
constexpr uint8_t kErrInsufficientMemory = 8;  // DOS error code
constexpr uint8_t kFirstUnknownCode = 10;

constexpr int kLeftColumn = 10;
constexpr int kTopRow = 10;
constexpr int kMessageColumn = 32;
constexpr int kMessageRow = 12;
constexpr int kBorderLineCells = 24;
constexpr int kInsideCells = 59;

constexpr char kDot = '\xF9';
constexpr char kLine = '\xC4';
constexpr char kLeftEdge = '\xDD';
constexpr char kRightEdge = '\xDE';

uint8_t* TextBuffer(pc::Machine& machine) {
  return machine.Segment(machine.VideoMode() == kMonoVideoMode ? pc::kMonoTextSegment
                                                               : pc::kColourTextSegment);
}

void Piece(console::Console& console, uint8_t colour, const std::string& text) {
  console.TextColor(colour);
  console.Write(text);
}

void Border(console::Console& console, int row) {
  const std::string line(kBorderLineCells, kLine);
  console.GotoXY(kLeftColumn, row);
  console.TextBackground(kRed);
  Piece(console, kDarkGrey, std::string(1, kDot));
  Piece(console, kLightGrey, std::string(1, kDot));
  Piece(console, kWhite, line);
  Piece(console, kLightGrey, std::string(1, kDot));
  Piece(console, kWhite, " ERROR ");
  Piece(console, kLightGrey, std::string(1, kDot));
  Piece(console, kWhite, line);
  Piece(console, kLightGrey, std::string(1, kDot));
  Piece(console, kDarkGrey, std::string(1, kDot));
}

void InsideRow(console::Console& console, int row) {
  console.GotoXY(kLeftColumn, row);
  console.TextBackground(kLightGrey);
  Piece(console, kWhite, kLeftEdge + std::string(kInsideCells, ' '));
  Piece(console, kDarkGrey, std::string(1, kRightEdge));
}

}  // namespace

std::string FileErrorMessage(uint8_t code) {
  switch (code) {
    case pc::dos::kErrFileNotFound:
      return "File not found !";
    case pc::dos::kErrPathNotFound:
      return "Path not found !";
    case pc::dos::kErrAccessDenied:
      return "Access denied !";
    case pc::dos::kErrInvalidHandle:
      return "Invalid Handle !";
    case kErrInsufficientMemory:
      return "Out of memory !";
    default:
      break;
  }
  if (code >= kFirstUnknownCode) return "Unknown error ! (#" + std::to_string(code) + ")";
  return {};
}

void FileErrorWindow(console::Console& console, uint8_t code) {
  pc::Machine& machine = console.Machine();
  std::array<uint8_t, pc::kTextScreenBytes> saved{};
  std::memcpy(saved.data(), TextBuffer(machine), saved.size());

  Border(console, kTopRow);
  for (int row = kTopRow + 1; row <= kTopRow + 3; ++row) InsideRow(console, row);
  Border(console, kTopRow + 4);

  console.GotoXY(kMessageColumn, kMessageRow);
  console.TextColor(kYellow + kBlink);
  console.TextBackground(kLightGrey);
  console.Write(FileErrorMessage(code));

  FlushKeys(console);
  WaitForKey(console);
  FlushKeys(console);

  std::memcpy(TextBuffer(machine), saved.data(), saved.size());
}

}  // namespace app
