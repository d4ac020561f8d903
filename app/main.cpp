// Entry point: reads this build's long options, chooses the host and runs the player.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/long_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  app::LongOptionsResult parsed = app::ParseLongOptions(words);
  if (!parsed.error.empty()) {
    std::cerr << "quavertone: " << parsed.error << " (see --help)\n";
    return 2;
  }
  const app::LongOptions& options = parsed.options;
  if (options.help) {
    std::cout << app::LongOptionsHelp();
    return 0;
  }
  if (options.version) {
    std::cout << "quavertone 1.1.0\n";
    return 0;
  }
  return 0;
}
