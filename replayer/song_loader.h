#pragma once
// Reading a song file whole into a SongImage.
#include <cstdint>
#include <optional>
#include <string>

#include "replayer/replayer_unit.h"

namespace replayer {

// What the loader needs of an open file; pc::dos::File in the program, scripted in tests.
class SongSource {
 public:
  virtual ~SongSource() = default;
  virtual int64_t Size() = 0;                         // -1 on an I/O error
  virtual int64_t Read(void* buffer, int64_t n) = 0;  // bytes read, -1 on an I/O error
  virtual bool Close() = 0;                           // false on an I/O error
};

// The whole source as an image, or nullopt (source closed) when it is larger than
// SongImage::kMaxSongBytes. A source of size 0 (a pipe) is read until its end. An I/O error while
// taking the size, reading (a short read included) or closing ends the program with run-time error
// 100 at the matching site.
std::optional<SongImage> ReadSongImage(SongSource& source);

// The named file as an image; nullopt when the name is empty, the file cannot be opened or
// it is too large. I/O errors as above.
std::optional<SongImage> ReadSongFile(const std::string& fileName);

}  // namespace replayer
