#pragma once
// The file-list mode: every file argument expanded by the directory search, each match played.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app {

using PlayFileFunction = std::function<void(const std::string& path)>;
// The DOS error code to show, and the argument that met it.
using FileErrorFunction = std::function<void(uint8_t dosError, const std::string& argument)>;

// Arguments in command-line order, the matches of one argument sorted by name; only ordinary
// files (no directories, hidden or system entries). An argument
// that matches nothing, whatever the search's error, reports error 2; a search that stops on
// an error other than "no more files" reports that error after the last match.
void PlayFileArguments(const std::vector<std::string>& fileArguments,
                       const PlayFileFunction& playFile, const FileErrorFunction& fileError);

}  // namespace app
