/*
 * Turns a DOS error code into a message and shows it in a window that holds the program until a
 * key, with the text memory saved before drawing and copied back afterwards.
 */
#include "app/file_error_window.h"

#include <array>
#include <cstring>

#include "app/keys_and_cursor.h"
#include "console/boxed_window.h"
#include "console/colours.h"
#include "pc/dos.h"

namespace app {

namespace {

using namespace console::colours;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kErrInsufficientMemory = 8;  // DOS error code
constexpr uint8_t kFirstUnknownCode = 10;

constexpr int kMessageColumn = 32;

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
  // A code below 10 without a case above, such as 4, gets an empty text; 12 gives "Unknown error !
  // (#12)".
  if (code >= kFirstUnknownCode) return "Unknown error ! (#" + std::to_string(code) + ")";
  return {};
}

void FileErrorWindow(console::Console& console, uint8_t code) {
  pc::Machine& machine = console.Machine();
  std::array<uint8_t, pc::kTextScreenBytes> saved{};
  std::memcpy(saved.data(), machine.TextMemory(), saved.size());

  console::DrawErrorWindow(console, " ERROR ");
  console.GotoXY(kMessageColumn, console::kErrorMessageRow);
  console.TextColor(kYellow + kBlink);
  console.TextBackground(kLightGrey);
  console.Write(FileErrorMessage(code));

  // Keys typed earlier must not close the window unseen. WaitForKey leaves its key in the buffer,
  // so the second flush keeps it from the caller.
  FlushKeys(console);
  WaitForKey(console);
  FlushKeys(console);

  std::memcpy(machine.TextMemory(), saved.data(), saved.size());
}

}  // namespace app
