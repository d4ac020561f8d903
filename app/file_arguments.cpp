/*
 * Expands each argument through the directory search and plays every match before asking for the
 * next, so the search stays open while songs play.
 */
#include "app/file_arguments.h"

#include "pc/dos.h"

namespace app {

void PlayFileArguments(const std::vector<std::string>& fileArguments,
                       const PlayFileFunction& playFile, const FileErrorFunction& fileError) {
  for (const std::string& argument : fileArguments) {
    // The parts keep their full length: names here are longer than 8.3.
    const pc::dos::PathParts parts = pc::dos::SplitPath(argument);
    const std::string mask = parts.directory + parts.name + parts.extension;
    pc::dos::SearchRec search;
    int error = pc::dos::FindFirst(mask, pc::dos::kAttrArchive, search);
    if (error != 0) {
      fileError(pc::dos::kErrFileNotFound, argument);
      continue;
    }
    while (error == 0) {
      playFile(parts.directory + search.found.name);
      error = pc::dos::FindNext(search);
    }
    if (error != pc::dos::kErrNoMoreFiles) fileError(static_cast<uint8_t>(error), argument);
  }
}

}  // namespace app
