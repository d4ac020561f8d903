#pragma once
// Song files for rendering and facts: read whole, and their names made safe to print.
#include <optional>
#include <string>

#include "replayer/replayer_unit.h"

namespace render {

// The file whole, or nullopt with the reason in error: it cannot be opened, is not a regular
// file (a FIFO, device or socket would block or never end), is larger than a song can be, or
// too short to hold the instrument table and the order list. "-" and "/dev/stdin" read
// standard input up to its end.
std::optional<replayer::SongImage> ReadSong(const std::string& path, std::string& error);

// A file name is data: control characters and bytes that are not valid UTF-8 become "?", so a
// name can never steer the terminal.
std::string PrintableName(const std::string& name);

}  // namespace render
