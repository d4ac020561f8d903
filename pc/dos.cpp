#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "pc/utf8.h"

namespace pc::dos {

namespace {

// Capital of a Latin letter, as the DOS code pages paired their accented letters: ASCII,
// Latin-1 and Latin Extended-A. Anything else is itself.
char32_t FoldCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;  // à..þ, not the division sign
  if (c == 0xFF) return 0x178;                             // ÿ and Ÿ
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs with the capital first, except where the run shifts by one: Ĺ..ň and Ź..ž.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddCapitals) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  return c;
}

// The characters of a name: UTF-8 code points, and a byte that is no UTF-8 as a unit of its
// own (kept apart from every code point).
std::vector<char32_t> Characters(const std::string& text) {
  constexpr char32_t kStrayByte = 0x110000;
  std::vector<char32_t> characters;
  std::string_view rest = text;
  while (!rest.empty()) {
    const Utf8Step step = DecodeUtf8(rest);
    if (step.kind == Utf8Step::Kind::kComplete) {
      characters.push_back(step.codePoint);
      rest.remove_prefix(step.length);
    } else {
      characters.push_back(kStrayByte + static_cast<uint8_t>(rest[0]));
      rest.remove_prefix(1);
    }
  }
  return characters;
}

// Splits at the last "."; a name that begins with its only "." has no extension.
void SplitName(const std::string& name, std::string& base, std::string& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    base = name;
    ext.clear();
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
}

// One field (name or extension) against its part of the mask.
// "?" stands for one character, so a name in UTF-8 matches as it reads.
bool MatchField(const std::string& textBytes, const std::string& patternBytes) {
  const std::vector<char32_t> text = Characters(textBytes);
  size_t i = 0;
  for (char32_t p : Characters(patternBytes)) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < text.size()) ++i;  // "?" also matches the blank padding at the end
      continue;
    }
    if (i >= text.size() || FoldCase(text[i]) != FoldCase(p)) return false;
    ++i;
  }
  return i == text.size();
}

uint8_t HiddenBit(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name != ".." ? kAttrHidden : 0;
}

uint8_t AttributesOf(const std::string& fullPath, const std::string& name, DirEntryInfo& info) {
  struct stat st {};
  if (stat(fullPath.c_str(), &st) != 0) {
    // A dangling link or an entry that vanished: neither a file nor a directory to use.
    return kAttrSystem;
  }
  info.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  info.modified = st.st_mtime;
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes = kAttrArchive;
    if (access(fullPath.c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
  } else {
    attributes = kAttrSystem;  // devices, sockets and pipes are not songs
  }
  return attributes | HiddenBit(name);
}

// The attributes the directory entry's type tells, the read-only bit aside; 0 when only a
// stat can tell (the type unknown, or a link, whose target decides).
uint8_t AttributesOfType(unsigned char type, const std::string& name) {
  switch (type) {
    case DT_DIR:
      return kAttrDirectory | HiddenBit(name);
    case DT_REG:
      return kAttrArchive | HiddenBit(name);
    case DT_UNKNOWN:
    case DT_LNK:
      return 0;
    default:
      return kAttrSystem | HiddenBit(name);
  }
}

// Ordinary files always pass; the special kinds only when the search asks for them.
bool Wanted(const DirEntryInfo& info, uint8_t searchAttributes) {
  const uint8_t special =
      info.attributes & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolumeLabel);
  return (special & ~searchAttributes) == 0;
}

// A directory that can be entered but not read (mode 711): a name without a wildcard is
// looked up directly, as it can be opened all the same.
int FindPlainName(const std::string& directory, const std::string& name, uint8_t searchAttributes,
                  SearchRec& search) {
  if (name.empty() || name.find_first_of("*?") != std::string::npos) return kErrPathNotFound;
  std::string full = directory;
  if (full.back() != '/') full += '/';
  struct stat st {};
  if (stat((full + name).c_str(), &st) != 0) return kErrFileNotFound;
  DirEntryInfo info;
  info.name = name;
  info.attributes = AttributesOf(full + name, name, info);
  if (!Wanted(info, searchAttributes)) return kErrFileNotFound;
  search.pending.push_back(std::move(info));
  return FindNext(search) == 0 ? 0 : kErrFileNotFound;
}

// With details every entry is looked at by name; sorted puts the matches in byte order of
// their names, as a person reading them expects.
int Search(const std::string& pathMask, uint8_t searchAttributes, bool details, bool sorted,
           SearchRec& search) {
  search = SearchRec{};
  PathParts parts = SplitPath(pathMask);
  std::string directory = parts.directory.empty() ? "." : parts.directory;
  if (directory.back() != '/') directory += '/';
  std::string mask = parts.name + parts.extension;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return FindPlainName(directory, mask, searchAttributes, search);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!MatchesMask(name, mask)) continue;
    DirEntryInfo info;
    info.name = name;
    info.attributes = details ? 0 : AttributesOfType(entry->d_type, name);
    if (info.attributes == 0) info.attributes = AttributesOf(directory + name, name, info);
    if (!Wanted(info, searchAttributes)) continue;
    search.pending.push_back(std::move(info));
  }
  closedir(dir);
  if (sorted) {
    std::sort(search.pending.begin(), search.pending.end(),
              [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  }
  return FindNext(search) == 0 ? 0 : kErrFileNotFound;
}

int ErrnoToDos(int error) {
  switch (error) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
      return kErrAccessDenied;
    default:
      return kErrAccessDenied;
  }
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::string nameBase, nameExt, maskBase, maskExt;
  // The mask splits by the same rule as the name, or a name could fail to match itself.
  SplitName(name, nameBase, nameExt);
  SplitName(mask, maskBase, maskExt);
  return MatchField(nameBase, maskBase) && MatchField(nameExt, maskExt);
}

PathParts SplitPath(const std::string& path) {
  PathParts parts;
  size_t cut = path.find_last_of("/\\:");
  size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
  parts.directory = path.substr(0, nameStart);
  std::string rest = path.substr(nameStart);
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    parts.name = rest;
  } else {
    parts.name = rest.substr(0, dot);
    parts.extension = rest.substr(dot);
  }
  return parts;
}

int FindFirst(const std::string& pathMask, uint8_t searchAttributes, SearchRec& search) {
  return Search(pathMask, searchAttributes, true, true, search);
}

int FindFirstByType(const std::string& pathMask, uint8_t searchAttributes, SearchRec& search) {
  return Search(pathMask, searchAttributes, false, false, search);
}

void ReadDetails(const std::string& path, DirEntryInfo& info) {
  info.attributes = AttributesOf(path, info.name, info);
}

int FindNext(SearchRec& search) {
  if (search.next >= search.pending.size()) return kErrNoMoreFiles;
  search.found = search.pending[search.next++];
  return 0;
}

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

int ChangeDir(const std::string& path) {
  if (path.empty()) return 0;
  if (chdir(path.c_str()) == 0) return 0;
  return errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : ErrnoToDos(errno);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WhyNotAFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a file";
  if (S_ISSOCK(info.st_mode)) return "is a socket, not a file";
  return "is a device, not a file";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::unique_ptr<File> File::Open(const std::string& path, int& error) {
  error = 0;
  if (path.empty()) {
    error = kErrFileNotFound;
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoToDos(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    error = kErrAccessDenied;
    return nullptr;
  }
  return std::unique_ptr<File>(new File(fd));
}

File::~File() {
  if (fd_ >= 0) close(fd_);
}

int64_t File::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Seek(int64_t offset) {
  return lseek(fd_, offset, SEEK_SET) == offset;
}

int64_t File::Read(void* buffer, int64_t n) {
  int64_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < n) {
    ssize_t got = read(fd_, bytes + total, static_cast<size_t>(n - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool File::Close() {
  int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

bool IsTerminal(int handle) {
  return isatty(handle) == 1;
}

bool UnpackTime(std::time_t time, DateTime& dt) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return false;
  dt.Year = static_cast<uint16_t>(std::clamp(local.tm_year + 1900, 0, 65535));
  dt.Month = static_cast<uint16_t>(local.tm_mon + 1);
  dt.Day = static_cast<uint16_t>(local.tm_mday);
  dt.Hour = static_cast<uint16_t>(local.tm_hour);
  dt.Min = static_cast<uint16_t>(local.tm_min);
  // A directory entry keeps the seconds halved.
  dt.Sec = static_cast<uint16_t>(std::min(local.tm_sec, 59) / 2 * 2);
  return true;
}

}  // namespace pc::dos
