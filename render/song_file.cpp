#include "render/song_file.h"

#include "pc/safe_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render {

std::optional<replayer::SongImage> ReadSong(const std::string& path, std::string& error) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > replayer::SongImage::kMaxSongBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  std::fclose(file);
  if (failed) {
    error = readErrno != 0 ? std::strerror(readErrno) : "read error";
    return std::nullopt;
  }
  if (bytes.size() > replayer::SongImage::kMaxSongBytes) {
    error = "larger than a song can be";
    return std::nullopt;
  }
  return replayer::SongImage(std::move(bytes));
}

std::string PrintableName(const std::string& name) {
  return pc::SafeForTerminal(name);
}

}  // namespace render
