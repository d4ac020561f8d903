#include "app/command_line.h"

namespace app {

std::string UpCaseStr(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return result;
}

bool IsOptionArgument(const std::string& argument,
                      const std::function<bool(const std::string&)>& exists) {
  if (argument.empty() || argument[0] != '/') return false;
  // The bare slash is the ignored option: as a path it names only the root directory, which is
  // never a song, so it would turn a run meant for the selector into a "File not found !".
  if (argument.size() == 1) return true;
  // A slash after the option letter makes it a path.
  if (argument.size() > 2 && argument.find('/', 2) != std::string::npos) return false;
  return !exists(argument);
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::function<bool(const std::string&)>& exists) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    if (IsOptionArgument(argument, exists)) {
      ++line.OptionCount;
      const std::string letter = UpCaseStr(argument.substr(1, 1));
      if (letter == "?") {
        line.earlyExit = EarlyExit::kUsage;
        break;
      }
      if (letter == "D") {
        line.earlyExit = EarlyExit::kDedication;
        break;
      }
      if (letter == "R") line.options.RasterTime = true;
      if (letter == "Q") line.options.NoEqualizers = true;
      continue;
    }
    if (argument.find_first_of("*?") != std::string::npos) line.options.SelectOnKey = false;
    line.fileArguments.push_back(argument);
  }
  if (line.options.NoEqualizers) line.options.RasterTime = false;
  return line;
}

}  // namespace app
