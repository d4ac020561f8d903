#pragma once
// Song files for rendering and facts: read whole, and their names made safe to print.
#include <optional>
#include <string>

#include "replayer/replayer_unit.h"

namespace render {

// The file whole, or nullopt with the reason in error (cannot open, too large, read error).
std::optional<replayer::SongImage> ReadSong(const std::string& path, std::string& error);

// A file name is data: control characters and bytes that are not valid UTF-8 become "?", so a
// name can never steer the terminal.
std::string PrintableName(const std::string& name);

}  // namespace render
