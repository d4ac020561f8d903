#include "pc/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc::dos {

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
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
bool MatchField(const std::string& text, const std::string& pattern) {
  size_t i = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < text.size()) ++i;  // "?" also matches the blank padding at the end
      continue;
    }
    if (i >= text.size() || Upper(text[i]) != Upper(p)) return false;
    ++i;
  }
  return i == text.size();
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
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= kAttrHidden;
  return attributes;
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
  search = SearchRec{};
  PathParts parts = SplitPath(pathMask);
  std::string directory = parts.directory.empty() ? "." : parts.directory;
  std::string mask = parts.name + parts.extension;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return kErrPathNotFound;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!MatchesMask(name, mask)) continue;
    DirEntryInfo info;
    info.name = name;
    std::string full = directory;
    if (full.back() != '/') full += '/';
    info.attributes = AttributesOf(full + name, name, info);
    // Ordinary files always pass; the special kinds only when the search asks for them.
    uint8_t special =
        info.attributes & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolumeLabel);
    if ((special & ~searchAttributes) != 0) continue;
    search.pending.push_back(std::move(info));
  }
  closedir(dir);
  return FindNext(search) == 0 ? 0 : kErrFileNotFound;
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

}  // namespace pc::dos
