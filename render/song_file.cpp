/*
 * Loads a song through three checks: the name before it is opened, the running size while reading,
 * and the final size before a SongImage takes the bytes. A refusal leaves its reason in the error
 * string, and an empty string means go on. The size check also stands alone, so songs already in
 * memory meet the same limits.
 */
#include "render/song_file.h"

#include "pc/safe_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/dos.h"
#include "replayer/replay_state.h"

namespace render {

namespace {

bool IsStandardInput(const std::string& path) {
  return path == "-" || path == "/dev/stdin";
}

// Refuses what open() would hang on or read for ever; empty when the name can be read.
std::string NotASongFile(const std::string& path) {
  return IsStandardInput(path) ? std::string() : pc::dos::WhyNotAFile(path);
}

}  // namespace

std::optional<replayer::SongImage> ReadSong(const std::string& path, std::string& error) {
  error = NotASongFile(path);
  if (!error.empty()) return std::nullopt;
  errno = 0;
  // Only "-" borrows the stdin stream, which stays open below; "/dev/stdin" is opened by name and
  // closed like a file.
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    // Endless input ends here, at most one buffer past the limit, and the size check below words
    // the refusal.
    if (bytes.size() > replayer::SongImage::kMaxSongBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int readErrno = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    error = readErrno != 0 ? std::strerror(readErrno) : "read error";
    return std::nullopt;
  }
  error = SongSizeRefused(bytes.size());
  if (!error.empty()) return std::nullopt;
  return replayer::SongImage(std::move(bytes));
}

std::string SongSizeRefused(uint64_t size) {
  if (size > replayer::SongImage::kMaxSongBytes) return "larger than a song can be";
  if (size < replayer::kPatternDataOffset) {
    return "not a song: " + std::to_string(size) + " bytes, too short for the " +
           std::to_string(replayer::kPatternDataOffset) +
           " of the instrument table and the order list";
  }
  return std::string();
}

std::string PrintableName(const std::string& name) {
  return pc::SafeForTerminal(name);
}

}  // namespace render
