#include "entry/option_modes.h"

#include <optional>
#include <vector>

#include "pc/sound_sink.h"

namespace app {

namespace {

// The options that shape how long a song plays, as given on the line.
struct LengthOption {
  const char* name;
  bool given;
};

// The mode that a run without a window takes, for the full-screen option's refusal.
const char* ModeWithoutWindow(const LongOptions& options) {
  if (options.oplLog) return "--opl-log";
  if (options.info) return "--info";
  if (options.render) return "--render";
  if (options.renderDir) return "--render-dir";
  if (options.host == HostKind::kWindow) return nullptr;
  return options.host == HostKind::kHeadless ? "--headless" : "the terminal";
}

// Whether the render writes a VGM file, by the same rules the renderer picks its format.
bool WritesVgm(const LongOptions& options) {
  std::optional<pc::FileFormat> format;
  if (options.renderDir) {
    format = pc::FormatForName(options.format);
  } else if (options.render) {
    if (*options.render != "-") format = pc::FormatForPath(*options.render);
    if (!format && options.formatGiven) format = pc::FormatForName(options.format);
  }
  return format == pc::FileFormat::kVgm;
}

// The display named on the line, or nullptr when none was.
const char* DisplayGiven(HostKind host) {
  switch (host) {
    case HostKind::kTerminal:
      return "--terminal";
    case HostKind::kWindow:
      return "--window";
    case HostKind::kHeadless:
      return "--headless";
    case HostKind::kAuto:
      break;
  }
  return nullptr;
}

// A run does one thing; without this, main's order of modes would pick one in silence.
std::string ModesInConflict(const LongOptions& options) {
  std::vector<const char*> modes;
  if (options.oplLog) modes.push_back("--opl-log");
  if (options.info) modes.push_back("--info");
  if (options.render) modes.push_back("--render");
  if (options.renderDir) modes.push_back("--render-dir");
  if (modes.size() > 1) {
    return std::string(modes[0]) + " and " + modes[1] + " cannot be used together";
  }
  const char* display = DisplayGiven(options.host);
  if (!modes.empty() && display != nullptr) {
    return std::string(display) + " cannot be used with " + modes[0];
  }
  return std::string();
}

}  // namespace

std::string RefusedOption(const LongOptions& options) {
  if (options.help || options.version) return std::string();
  if (options.fullscreen) {
    if (const char* mode = ModeWithoutWindow(options)) {
      return std::string("--fullscreen needs --window; it cannot be used with ") + mode;
    }
  }
  if (std::string conflict = ModesInConflict(options); !conflict.empty()) return conflict;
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
  // A VGM file holds one pass and marks its loop; the player that reads it does the repeats.
  if (rendering && options.loopsGiven && WritesVgm(options)) {
    return "--loops cannot be used with VGM output, which holds the first pass and marks its "
           "loop for the player to repeat";
  }
  if (!rendering && options.noFade && !options.loopsGiven && !options.seconds) {
    return "--no-fade needs --loops or --seconds in the player, where songs otherwise play "
           "until a key";
  }
  return std::string();
}

}  // namespace app
