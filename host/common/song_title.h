#pragma once
// The title that a terminal, a window or the page shows while a song plays. Header only,
// shared by the three.
#include <string>

#include "pc/safe_text.h"

namespace host {

inline constexpr const char* kProgramTitle = "Quavertone";

// "Quavertone - NAME.hsc" while a song plays, with "(no sound device)" when nothing can be
// heard; "Quavertone" alone when no song plays. The name is outside text: it comes through
// with no control character left in it.
inline std::string SongTitle(const std::string& songName, bool noSoundDevice) {
  if (songName.empty()) return kProgramTitle;
  std::string title = std::string(kProgramTitle) + " - " + pc::SafeForTerminal(songName);
  if (noSoundDevice) title += " (no sound device)";
  return title;
}

}  // namespace host
