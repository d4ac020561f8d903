#pragma once
// Song files for rendering and facts: read whole, and their names made safe to print.
#include <cstdint>
#include <optional>
#include <string>

#include "replayer/replayer_unit.h"

namespace render {

// The file whole, or nullopt with the reason in error: it cannot be opened, is not a regular
// file (a FIFO, device or socket would block or never end), is larger than a song can be, or
// too short to hold the instrument table and the order list. "-" and "/dev/stdin" read
// standard input up to its end.
std::optional<replayer::SongImage> ReadSong(const std::string& path, std::string& error);
// Why a song of size bytes is refused (larger than a song can be, or too short), as ReadSong
// says it; empty when the size is one a song can have. For songs already in memory.
std::string SongSizeRefused(uint64_t size);

// A file name is data: control characters and bytes that are not valid UTF-8 become "?", so a
// name can never steer the terminal.
std::string PrintableName(const std::string& name);

}  // namespace render
