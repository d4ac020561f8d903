/*
 * Turns the two parts of a run-time error, its number and its address, into the text that the
 * error window shows. One constant table serves both the lookup by number and the view of the
 * whole list; it lasts for the whole run, so the pointers and the span handed out stay valid. The
 * array size must equal the number of rows: a larger one would add rows with number 0 and a null
 * text, which a lookup of 0 would then return.
 */
#include <array>
#include <cstdint>

#include "safety/runtime_error.h"

namespace safety {

namespace {

// The run-time library's error numbers: DOS errors 1-18, I/O errors 100-106, critical errors
// 150-162 and fatal errors 200-216.
constexpr std::array<RuntimeErrorEntry, 46> kRuntimeErrorTexts{{
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector Not Found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
}};

}  // namespace

std::span<const RuntimeErrorEntry> RuntimeErrorTable() {
  return kRuntimeErrorTexts;
}

const char* RuntimeErrorText(uint16_t number) {
  for (const RuntimeErrorEntry& entry : kRuntimeErrorTexts) {
    if (entry.number == number) return entry.text;
  }
  // Gaps inside the number ranges end here too: 7, 153 and 155 have no row.
  return "Unknown Error";
}

std::string HexWord(uint16_t value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  // The shifts run 12, 8, 4, 0, highest digit first, so 0x0140 becomes "0140" with its leading
  // zero kept.
  for (int i = 0; i < 4; ++i)
    text[static_cast<size_t>(i)] = kHexDigits[(value >> (12 - 4 * i)) & 0x0F];
  return text;
}

}  // namespace safety
