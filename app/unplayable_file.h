#pragma once
// Why a file named on the command line did not play, in words for the line on standard
// error that the player prints once the terminal is back.
#include <cstdint>
#include <string>

namespace app {

// For a name that loaded no song: "not found", "a folder", "larger than a song can be (at
// most 1 MiB)", "not readable (...)" and the like.
std::string WhyNotPlayed(const std::string& path);

// For a command-line argument whose search ended on the DOS error code: what matched
// nothing, or why the search stopped.
std::string WhyArgumentFailed(const std::string& argument, uint8_t dosError);

// Whether the song file is too large to load, for the file error window a missing one gets.
bool LargerThanASong(const std::string& path);

}  // namespace app
