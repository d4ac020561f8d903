#pragma once
// The selector's list: the subdirectories and matching files of the current directory,
// sorted by name, then the two places a user jumps to ("[~]" home, "[/]" root), and the
// drawing of eleven of its lines inside the selector window.
#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace selector {

inline constexpr int kEntrySlots = 500;  // the list is a fixed table for the whole run
inline constexpr int kListLines = 11;    // list lines inside the window

inline constexpr uint8_t kKindFile = 0;
inline constexpr uint8_t kKindDirectory = 1;
inline constexpr uint8_t kKindPlace = 2;  // a drive on DOS; here home or root

// The names of the two places, as listed after the files.
inline constexpr const char* kHomePlaceName = "[~]";
inline constexpr const char* kRootPlaceName = "[/]";

// One list line. Name is the name as on disk (any length); the time stamp is the file's
// modification time in local time.
struct DirEntry {
  std::string Name;
  int32_t Size = 0;
  uint16_t Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
  uint8_t Kind = 0;  // kKindFile, kKindDirectory or kKindPlace
};

// Name order of the list: byte by byte by code; when one name begins the other, the shorter
// comes first.
bool NameBefore(const std::string& a, const std::string& b);

// A file size for the listing's size column, at most 8 characters: the bytes up to
// 99,999,999, then whole kilobytes with "K", then whole megabytes with "M" (1024 each).
std::string SizeColumnText(int64_t bytes);

class DirectoryList {
 public:
  explicit DirectoryList(console::Console& console);

  // Fills MonthNames ("Jan" .. "Dec"); once, at program start.
  void InitMonthNames();
  // Blanks the list area of the window whose top border is on 1-based row winRow and
  // rebuilds the list from the current directory: directories, files matching the mask
  // (name and extension only, such as "*.HSC"), then the places. A directory with more
  // matches than fit keeps the first ones in name order; the places always stay.
  void ReadDirectory(const std::string& mask, uint8_t winRow);
  // Draws the 11 list lines for entries top .. top + 10 on rows winRow + 1 .. winRow + 11.
  void DrawList(uint8_t winRow, int top);

  const DirEntry& Entry(int index) const;  // 1-based; an empty entry outside 1..EntryCount
  int EntryCount() const { return entryCount_; }
  const std::string& MonthName(int month) const;  // "???" outside 1..12

 private:
  console::Console& console_;
  std::array<DirEntry, kEntrySlots> entries_{};
  int entryCount_ = 0;
  std::array<std::string, 12> monthNames_{};
};

}  // namespace selector
