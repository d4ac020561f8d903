#pragma once
// DOS-like file and directory services on the real file system.
//
// Names keep their real spelling and length; masks match them as DOS matches 8.3 names.
// A name beginning with "." (other than "." and "..") counts as hidden; directories are the
// entries that are directories after following symbolic links.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace pc::dos {

// Attribute bits of a directory entry and of a search.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// DOS error codes that the program shows or acts on.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrInvalidHandle = 6;
inline constexpr int kErrInvalidDrive = 15;
inline constexpr int kErrNoMoreFiles = 18;

struct DirEntryInfo {
  std::string name;  // as on disk
  uint8_t attributes = 0;
  int64_t size = 0;
  std::time_t modified = 0;
};

// A time stamp in local time, as the Dos unit's DateTime record holds it.
struct DateTime {
  uint16_t Year = 0;
  uint16_t Month = 0;  // 1-12
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Min = 0;
  uint16_t Sec = 0;  // 0-58 in steps of two, as a directory entry packs them
};

// The local time of a file's time stamp; false (dt unchanged) when it has none.
bool UnpackTime(std::time_t time, DateTime& dt);

// One directory search in progress (find first / find next).
struct SearchRec {
  DirEntryInfo found;  // the entry found by the last successful call
  std::vector<DirEntryInfo> pending;
  size_t next = 0;
};

// Find the first entry matching the mask (directory part, then name and extension with
// wildcards) whose attributes pass the search attribute: ordinary files always, hidden,
// system and directory entries only when their bit is asked for. Returns 0 or a DOS error
// code (2 when the directory holds no match, 3 when the directory cannot be read).
// Entries come sorted by name, in byte order (of the UTF-8 names), whatever order the file
// system keeps them in.
int FindFirst(const std::string& pathMask, uint8_t searchAttributes, SearchRec& search);
// The next match of the same search: 0, or 18 when there are no more.
int FindNext(SearchRec& search);
// As FindFirst, but the kind of each entry comes from the directory itself, so a large
// directory costs no call per entry: ordinary files come without size, time and read-only
// bit (ReadDetails adds them to the entries kept), in the file system's order. Links and entries of
// an unknown type are looked at as FindFirst does.
int FindFirstByType(const std::string& pathMask, uint8_t searchAttributes, SearchRec& search);
// Size, time and attributes of the found entry info (info.name) at path, as FindFirst gives
// them.
void ReadDetails(const std::string& path, DirEntryInfo& info);

// The DOS rule for one name against one mask, without regard to the case of letters: "?"
// stands for one character (or none at the end of the name or extension), "*" for the rest
// of the name or of the extension. Name and extension split at the last ".".
bool MatchesMask(const std::string& name, const std::string& mask);

struct PathParts {
  std::string directory;  // up to and including the last "/" (or "\" or ":")
  std::string name;       // from there up to the last "."
  std::string extension;  // from that "." to the end, the "." included
};
PathParts SplitPath(const std::string& path);

// Current directory and directory changes. ChangeDir returns 0 or a DOS error code.
std::string CurrentDirectory();
int ChangeDir(const std::string& path);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
// Empty when the name is a regular file (after links); otherwise why it cannot be read as
// one: the system's reason, or "is a directory", "is a FIFO, not a file" and the like (a
// FIFO or a device would block open() or never end).
std::string WhyNotAFile(const std::string& path);
std::string HomeDirectory();
// Whether a standard handle (0 input, 1 output, 2 error) is a terminal.
bool IsTerminal(int handle);

// A file opened for reading.
class File {
 public:
  // Opens the file; returns nullptr and sets error to a DOS error code when it cannot.
  static std::unique_ptr<File> Open(const std::string& path, int& error);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Size in bytes, or -1 when it cannot be taken.
  int64_t Size() const;
  bool Seek(int64_t offset);
  // Reads up to n bytes; returns the count read, or -1 on an I/O error.
  int64_t Read(void* buffer, int64_t n);
  // Closes; false on an error while closing.
  bool Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace pc::dos
