/*
 * Returns a word without wildcards untouched, even if no such file exists, and searches for the
 * matches of the others; an empty list means that nothing matched.
 */
#include "render/song_masks.h"

#include <algorithm>

#include "pc/dos.h"

namespace render {

std::vector<std::string> ExpandMask(const std::string& mask) {
  if (mask.find_first_of("*?") == std::string::npos) return {mask};
  std::vector<std::string> names;
  pc::dos::SearchRec search;
  const std::string directory = pc::dos::SplitPath(mask).directory;
  for (int result = pc::dos::FindFirst(mask, 0, search); result == 0;
       result = pc::dos::FindNext(search)) {
    // The mask's directory goes back in front, so the result is a path.
    names.push_back(directory + search.found.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace render
