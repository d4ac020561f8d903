#pragma once
// The DOS-style command line: options (/R, /Q, /D, /?) and file arguments.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/player_options.h"

namespace app {

// Each byte from "a" to "z" one case up; every other byte unchanged (also those above 127).
std::string UpCaseStr(const std::string& text);

// An option begins with "/" and holds no other "/" after its second character, and names no
// existing file or directory: absolute paths such as /home/u/a.hsc stay file arguments.
// A bare "/" and "//R" are options (no letter, and the ignored letter "/"); "-R" is a file
// argument.
bool IsOptionArgument(const std::string& argument,
                      const std::function<bool(const std::string&)>& exists);

// The option that ends the run as soon as it is read.
enum class EarlyExit { kNone, kUsage, kDedication };

struct CommandLine {
  display::PlayerOptions options;
  uint16_t OptionCount = 0;  // every option argument, known letter or not
  EarlyExit earlyExit = EarlyExit::kNone;
  std::vector<std::string> fileArguments;  // in command-line order
  // No file argument: the user picks one song in the file selector.
  bool SelectorMode() const { return fileArguments.empty(); }
};

// Reads the arguments in order. /? and /D stop the reading where they stand; /R and /Q hold
// wherever they stand; /Q turns /R off; one "*" or "?" in any file argument clears
// SelectOnKey.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& exists);

}  // namespace app
