#include "entry/option_modes.h"

#include <optional>
#include <vector>

#include "pc/sound_formats.h"
#include "render/render.h"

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

// The format the render writes, by the renderer's own rule; nullopt when it writes none.
std::optional<pc::FileFormat> FormatWritten(const LongOptions& options) {
  if (options.renderDir) return pc::FormatForName(options.format);
  if (!options.render) return std::nullopt;
  return render::FormatToWrite(*options.render, options.formatGiven
                                                    ? std::optional<std::string>(options.format)
                                                    : std::nullopt);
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
  // A file of register writes holds one pass and marks its loop; the player that reads it does
  // the repeats.
  const std::optional<pc::FileFormat> format = FormatWritten(options);
  if (rendering && options.loopsGiven && format &&
      pc::FormatRow(*format).content == pc::SoundContent::kRegisterWrites) {
    return std::string("--loops cannot be used with ") + pc::FormatRow(*format).typeName +
           " output, which holds the first pass and marks its loop for the player to repeat";
  }
  if (!rendering && options.noFade && !options.loopsGiven && !options.seconds) {
    return "--no-fade needs --loops or --seconds in the player, where songs otherwise play "
           "until a key";
  }
  return std::string();
}

}  // namespace app
