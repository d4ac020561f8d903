#pragma once
// The page title: the song that the player screen names.
#include <optional>
#include <string>

#include "pc/machine.h"

namespace host {

// The file name in the player screen's name field (UTF-8), or nothing when the screen is not
// the player screen or the field is blank.
std::optional<std::string> SongNameOnScreen(const pc::Machine& machine);

// "Quavertone - NAME" for a song, "Quavertone" without one.
std::string PageTitle(const std::optional<std::string>& songName);

}  // namespace host
