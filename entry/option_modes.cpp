#include "entry/option_modes.h"

namespace app {

namespace {

// The options that shape how long a song plays, as given on the line.
struct LengthOption {
  const char* name;
  bool given;
};

}  // namespace

std::string RefusedOption(const LongOptions& options) {
  if (options.help || options.version) return std::string();
  const LengthOption lengths[] = {
      {"--loops", options.loopsGiven},
      {"--seconds", options.seconds.has_value()},
      {"--no-fade", options.noFade},
  };
  // The register log runs for --ticks and fades at --fade-at; the song facts describe the
  // song as it is. Both come before the player in the order of modes.
  const char* mode = options.oplLog ? "--opl-log" : options.info ? "--info" : nullptr;
  if (mode != nullptr) {
    for (const LengthOption& length : lengths) {
      if (length.given) return std::string(length.name) + " cannot be used with " + mode;
    }
    return std::string();
  }
  const bool rendering = options.render || options.renderDir;
  if (!rendering && options.noFade && !options.loopsGiven && !options.seconds) {
    return "--no-fade needs --loops or --seconds in the player, where songs otherwise play "
           "until a key";
  }
  return std::string();
}

}  // namespace app
