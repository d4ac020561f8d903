/*
 * Builds the selector's table in two steps, a scan that takes names only and a sorted cut that
 * then looks up size and time for the files kept, and paints a window's worth of it on request.
 * ReadDirectory rewrites entries_ and entryCount_; DrawList and Entry only read them, so a redraw
 * needs no new scan. ReadDirectory just blanks the list area, so DrawList has to follow before the
 * new entries show. InitMonthNames has to run before dates are drawn.
 */
#include "selector/directory_list.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "console/colours.h"
#include "pc/dos.h"
#include "selector/name_display.h"

namespace selector {

namespace {

using namespace console::colours;

constexpr int kBlankFromColumn = 12;  // ReadDirectory blanks columns 12 to 68
constexpr int kBlankWidth = 57;
constexpr int kLineColumn = 15;  // a list line spans columns 15 to 65
constexpr int kLineWidth = 51;
// With a four-digit year a file line takes 14 columns of name, 8 of size, 11 of date, 8 of time
// and three gaps of 3: 50 in all, which fits kLineWidth.
constexpr size_t kNameWidth = 14;
constexpr int kPlaceTrailingBlanks = 47;

constexpr uint8_t kDirectorySearch = pc::dos::kAttrDirectory;
constexpr uint8_t kFileSearch = pc::dos::kAttrDirectory | pc::dos::kAttrArchive;
constexpr uint8_t kNeverAFile =
    pc::dos::kAttrHidden | pc::dos::kAttrSystem | pc::dos::kAttrVolumeLabel;

// The places fill the last two slots, so the scan keeps this many entries at most.
constexpr int kPlaceCount = 2;
constexpr size_t kScanSlots = kEntrySlots - kPlaceCount;

// The remainder keeps the result at two characters whatever the value: 7 gives "07" and 107 gives
// "07" too.
std::string TwoDigits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

// Text that is already wide enough comes back uncut; the subtraction is reached only when it can't
// wrap.
std::string RightAligned(const std::string& digits, size_t width) {
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

}  // namespace

std::string SizeColumnText(int64_t bytes) {
  constexpr int64_t kLargestInBytes = 99'999'999;
  constexpr int64_t kLargestInUnits = 9'999'999;  // seven digits and the unit's letter
  if (bytes <= kLargestInBytes) return std::to_string(bytes);
  // Divisions drop the remainder: 100,000,000 bytes give "97656K". Megabytes start at
  // 10,240,000,000 bytes, where the kilobytes would need eight digits, and that size shows as
  // "9765M".
  if (bytes / 1024 <= kLargestInUnits) return std::to_string(bytes / 1024) + "K";
  return std::to_string(bytes / (1024 * 1024)) + "M";
}

namespace {

// A file's size and time, looked up now: only the entries the list keeps pay for it.
DirEntry FileEntry(const std::string& name) {
  pc::dos::DirEntryInfo info;
  info.name = name;
  pc::dos::ReadDetails("./" + name, info);
  DirEntry entry;
  entry.Name = info.name;
  entry.Kind = kKindFile;
  // Size holds 32 bits, so a larger file is listed at the limit of 2,147,483,647 bytes, which the
  // size column shows as "2097151K".
  entry.Size =
      static_cast<int32_t>(std::clamp<int64_t>(info.size, 0, std::numeric_limits<int32_t>::max()));
  pc::dos::DateTime stamp;
  if (pc::dos::UnpackTime(info.modified, stamp)) {
    entry.Day = stamp.Day;
    entry.Month = stamp.Month;
    entry.Year = stamp.Year;
    entry.Hour = stamp.Hour;
    entry.Minute = stamp.Min;
    entry.Second = stamp.Sec;
  }
  return entry;
}

// Both passes of the scan, in the order the file system gives them; files by name only.
std::vector<DirEntry> ScanCurrentDirectory(const std::string& mask) {
  std::vector<DirEntry> found;
  // The root's ".." leads back to the root itself: there is no parent to list.
  const bool inRoot = pc::dos::CurrentDirectory() == "/";
  pc::dos::SearchRec search;
  for (int rc = pc::dos::FindFirstByType("*.*", kDirectorySearch, search); rc == 0;
       rc = pc::dos::FindNext(search)) {
    const pc::dos::DirEntryInfo& info = search.found;
    // The comparison is exact, so a directory that also carries another attribute bit, such as
    // hidden, is not listed here. Outside the root ".." passes and becomes the user's way up.
    if (info.name == "." || info.attributes != pc::dos::kAttrDirectory) continue;
    if (inRoot && info.name == "..") continue;
    DirEntry entry;
    entry.Name = info.name;
    entry.Kind = kKindDirectory;
    found.push_back(std::move(entry));
  }
  for (int rc = pc::dos::FindFirstByType(mask, kFileSearch, search); rc == 0;
       rc = pc::dos::FindNext(search)) {
    const pc::dos::DirEntryInfo& info = search.found;
    if (info.name == "." || (info.attributes & kNeverAFile) != 0) continue;
    if (info.attributes == pc::dos::kAttrDirectory) continue;  // listed by the first pass
    DirEntry entry;
    entry.Name = info.name;
    entry.Kind = kKindFile;
    found.push_back(std::move(entry));
  }
  return found;
}

}  // namespace

bool NameBefore(const std::string& a, const std::string& b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Plain char may be signed; without the cast, bytes from 80h up could sort before the ASCII
    // characters.
    auto ca = static_cast<uint8_t>(a[i]);
    auto cb = static_cast<uint8_t>(b[i]);
    if (ca != cb) return ca < cb;
  }
  // Equal names give false, which the sort needs from its ordering.
  return a.size() < b.size();
}

DirectoryList::DirectoryList(console::Console& console) : console_(console) {}

void DirectoryList::InitMonthNames() {
  monthNames_ = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

const std::string& DirectoryList::MonthName(int month) const {
  static const std::string kUnknownMonth = "???";  // a damaged time stamp has no month
  // The names are empty until InitMonthNames has run, so until then a valid month gives the
  // placeholder too.
  if (month < 1 || month > 12 || monthNames_[static_cast<size_t>(month - 1)].empty()) {
    return kUnknownMonth;
  }
  return monthNames_[static_cast<size_t>(month - 1)];
}

const DirEntry& DirectoryList::Entry(int index) const {
  // Static because the method returns a reference, which must stay valid after the call.
  static const DirEntry kNothing{};
  if (index < 1 || index > kEntrySlots) return kNothing;
  return entries_[static_cast<size_t>(index - 1)];
}

void DirectoryList::ReadDirectory(const std::string& mask, uint8_t winRow) {
  // This overwrites the slots that references from Entry point to, so a caller must take what it
  // needs from an entry before it calls here. Clearing all slots also makes those past entryCount_
  // read as empty, which DrawList relies on for a short list.
  entries_.fill(DirEntry{});
  entryCount_ = 0;

  console_.TextBackground(kLightGrey);
  for (int row = winRow + 1; row <= winRow + kListLines; ++row) {
    console_.GotoXY(kBlankFromColumn, row);
    console_.Write(std::string(kBlankWidth, ' '));
  }

  std::vector<DirEntry> found = ScanCurrentDirectory(mask);
  // Only the first entries in name order are kept, so sort just as many as fit.
  size_t keep = std::min(found.size(), kScanSlots);
  auto byName = [](const DirEntry& a, const DirEntry& b) { return NameBefore(a.Name, b.Name); };
  // Directories and files are sorted together. With 600 found, the 498 lowest names come to the
  // front in order, and the rest, left in no particular order, are dropped.
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end(),
                    byName);
  for (size_t i = 0; i < keep; ++i) {
    if (found[i].Kind == kKindFile) found[i] = FileEntry(found[i].Name);
    entries_[static_cast<size_t>(entryCount_++)] = std::move(found[i]);
  }

  // Added after the sort, so they stay last whatever their names. The cut to kScanSlots guarantees
  // them room, and the list never has fewer than two entries.
  for (const char* place : {kHomePlaceName, kRootPlaceName}) {
    DirEntry& entry = entries_[static_cast<size_t>(entryCount_++)];
    entry.Name = place;
    entry.Kind = kKindPlace;
  }
}

void DirectoryList::DrawList(uint8_t winRow, int top) {
  for (int i = top; i < top + kListLines; ++i) {
    // With winRow 8 and top 5, entry 5 lands on row 9 and entry 15 on row 19.
    int row = winRow + 1 + (i - top);
    const DirEntry& entry = Entry(i);
    console_.TextBackground(kLightGrey);
    console_.GotoXY(kLineColumn, row);
    // The whole line is blanked first, so nothing of a longer old line stays behind a shorter one.
    console_.Write(std::string(kLineWidth, ' '));
    console_.GotoXY(kLineColumn, row);
    bool white = entry.Kind == kKindDirectory || entry.Kind == kKindPlace;
    console_.TextColor(white ? kWhite : kYellow);
    if (entry.Kind == kKindPlace) {
      console_.Write(DisplayName(entry.Name, kNameWidth) + std::string(kPlaceTrailingBlanks, ' '));
      continue;
    }
    std::string name = DisplayName(entry.Name, kNameWidth);
    // DisplayName returns at most kNameWidth characters, so this padding count can't wrap below
    // zero.
    console_.Write(name + std::string(kNameWidth - name.size(), ' '));
    // A slot past the end has kind 0, the same as a file; the empty name is what tells it apart
    // and keeps a size and date off the blank line.
    if (entry.Kind != kKindFile || entry.Name.empty()) continue;
    console_.TextColor(kWhite);
    console_.Write("   " + RightAligned(SizeColumnText(entry.Size), 8) + "   " +
                   TwoDigits(entry.Day) + "-" + MonthName(entry.Month) + "-" +
                   std::to_string(entry.Year) + "   " + TwoDigits(entry.Hour) + ":" +
                   TwoDigits(entry.Minute) + ":" + TwoDigits(entry.Second));
  }
}

}  // namespace selector
