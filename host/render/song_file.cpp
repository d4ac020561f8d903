/*
 * Loads a song file into memory within a size limit, and makes file names fit to print. ReadSong
 * returns either the image or nothing with a reason in error. PrintableName copies ASCII and
 * well-formed UTF-8 through and puts a question mark in place of the rest.
 */
#include "host/render/song_file.h"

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
    // Stops at most one buffer past the limit, so an endless source cannot fill memory; the size
    // check below then rejects it.
    if (bytes.size() > replayer::SongImage::kMaxSongBytes) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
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
  std::string shown;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x20 || lead == 0x7F) {
      shown += '?';
      ++i;
      continue;
    }
    if (lead < 0x80) {
      shown += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, shortest form, no surrogates, and no
    // C1 control characters (which a terminal may act on).
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    uint32_t code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    // The length check comes first, since the loop reads the following bytes without testing the
    // end of the string.
    bool valid = length != 0 && i + length <= name.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(name[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    // Rejects overlong forms: E0h 80h 80h decodes to 0, below the 800h that three bytes need.
    const uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    valid = valid && code >= shortest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
            !(code >= 0x80 && code <= 0x9F);
    if (!valid) {
      shown += '?';
      // Skips only one byte, so a valid character right after a broken lead byte is still found.
      // C2h 85h, a C1 control, gives two question marks.
      ++i;
      continue;
    }
    shown.append(name, i, length);
    i += length;
  }
  return shown;
}

}  // namespace render
