/*
 * Turns the parsed long options into one run mode and refuses an option that mode cannot use. Each
 * mode is one bit of a 16-bit mask, and one table pairs every option with the mask of its modes;
 * the refusals and the help section both read that table, so they agree on what a mode takes.
 * RefusedOption drives the checks: conflicting modes first, then the mode, then each given option
 * against the table, and last the combinations that a mask cannot express.
 */
#include "entry/option_modes.h"

#include <algorithm>
#include <optional>

#include "entry/help_lines.h"
#include "pc/sound_formats.h"
#include "render/render.h"

namespace entry {

namespace {

// The enumerator's value is the shift, so kHeadless (2) gives 1 << 2 = 4. The nine modes use bits
// 0 to 8; the cast would cut off the bit of a mode numbered 16 or higher.
constexpr uint16_t Bit(RunMode mode) {
  return static_cast<uint16_t>(1u << static_cast<unsigned>(mode));
}

constexpr uint16_t kTerminal = Bit(RunMode::kTerminal);
constexpr uint16_t kWindow = Bit(RunMode::kWindow);
constexpr uint16_t kHeadless = Bit(RunMode::kHeadless);
constexpr uint16_t kOplLog = Bit(RunMode::kOplLog);
constexpr uint16_t kInfo = Bit(RunMode::kInfo);
constexpr uint16_t kRender = Bit(RunMode::kRender);
constexpr uint16_t kRenderVgm = Bit(RunMode::kRenderVgm);
constexpr uint16_t kRenderDir = Bit(RunMode::kRenderDir);
constexpr uint16_t kRenderDirVgm = Bit(RunMode::kRenderDirVgm);

constexpr uint16_t kLive = kTerminal | kWindow;  // a display and the sound device
constexpr uint16_t kPlayer = kLive | kHeadless;
constexpr uint16_t kSoundFiles = kRender | kRenderDir;  // WAV, FLAC and OGG
constexpr uint16_t kVgm = kRenderVgm | kRenderDirVgm;
constexpr uint16_t kRenders = kSoundFiles | kVgm;
// Also serves as a marker: OptionsByModeHelp leaves out a row whose mask equals this one, so an
// option given every mode is not listed under any of them.
constexpr uint16_t kEvery = kPlayer | kOplLog | kInfo | kRenders;

struct ModeNames {
  const char* message;  // in "cannot be used with ..."
  const char* help;     // the term of its --help line
  const char* owner;    // in "it is for ...": the option that chooses the mode
};

// Indexed by the value of RunMode, so the rows must keep the enum's order. An owner that is an
// option must be spelled as in the option table, because OptionsByModeHelp compares the two texts.
// Each VGM row shares its owner with the matching sound row, which lets Owners name the option
// once for both.
constexpr ModeNames kModeNames[kRunModeCount] = {
    {"the player in the terminal", "the player", "the player"},
    {"the player in a window", "--window", "--window"},
    {"the headless player", "--headless", "--headless"},
    {"--opl-log", "--opl-log", "--opl-log"},
    {"--info", "--info", "--info"},
    {"--render", "--render", "--render"},
    {"VGM output", "--render, VGM", "--render"},
    {"--render-dir", "--render-dir", "--render-dir"},
    {"VGM output", "--render-dir, VGM", "--render-dir"},
};

// Why the options that shape sound have no place in a VGM file.
constexpr const char* kVgmReason =
    ", which holds the chip's register writes with the loop as this player plays it: the "
    "player that reads it chooses the rate, the channels, the repeats and the fade";

// Whether the render writes the chip's register writes (a VGM file) rather than sound, by the
// renderer's own rule for the format.
bool WritesVgm(const LongOptions& options) {
  std::optional<pc::FileFormat> format;
  if (options.renderDir) {
    format = pc::FormatForName(options.format);
  } else if (options.render) {
    // The format is passed on only when the line gave one; otherwise the renderer's rule has just
    // the output path to go by.
    format = render::FormatToWrite(*options.render, options.formatGiven
                                                        ? std::optional<std::string>(options.format)
                                                        : std::nullopt);
  }
  // An empty format counts as sound, so the mode is then the plain render.
  return format && pc::FormatRow(*format).content == pc::SoundContent::kRegisterWrites;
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

// A run does one thing; without this, the order of modes would pick one in silence.
std::string ModesInConflict(const LongOptions& options) {
  std::vector<const char*> modes;
  if (options.oplLog) modes.push_back("--opl-log");
  if (options.info) modes.push_back("--info");
  if (options.render) modes.push_back("--render");
  if (options.renderDir) modes.push_back("--render-dir");
  if (modes.size() > 1) {
    // Names the first two in the order of the checks above, not of the command line:
    // "--render-dir=D --opl-log=F" reads "--opl-log and --render-dir cannot be used together".
    return std::string(modes[0]) + " and " + modes[1] + " cannot be used together";
  }
  // The last display named wins in the options; two different ones are a conflict.
  const char* display = DisplayGiven(options.host);
  // With "--window --headless" the host is headless, so the loop stops at --window and names both.
  // The same display given twice passes.
  for (const std::string& option : options.given) {
    const bool isDisplay = option == "--terminal" || option == "--window" || option == "--headless";
    if (isDisplay && display != nullptr && option != display) {
      return option + " and " + display + " cannot be used together";
    }
  }
  if (!modes.empty() && display != nullptr) {
    return std::string(display) + " cannot be used with " + modes[0];
  }
  return std::string();
}

// The pointer stays valid for the whole run, since the table is a static that is not changed once
// built.
const OptionModes* RowOf(const std::string& option) {
  for (const OptionModes& row : OptionModeTable()) {
    if (option == row.option) return &row;
  }
  return nullptr;
}

// "the player, --render and --render-dir": the modes of a row by the options that choose them.
std::string Owners(uint16_t modes) {
  std::vector<std::string> names;
  uint16_t named = 0;  // the player's modes that a name above covers
  // The wider set must be tested first: kPlayer contains kLive, so in the other order a row for
  // all three players would read "the player in the terminal or a window and --headless".
  if ((modes & kPlayer) == kPlayer) {
    names.push_back("the player");
    named = kPlayer;
  } else if ((modes & kLive) == kLive) {
    names.push_back("the player in the terminal or a window");
    named = kLive;
  }
  for (size_t m = 0; m < kRunModeCount; ++m) {
    const uint16_t bit = static_cast<uint16_t>(1u << m);
    if ((modes & bit) == 0 || (named & bit) != 0) continue;
    // The terminal's owner is "the player", which would take in the window and headless modes too,
    // so a mask with the terminal but not the window uses the longer name.
    std::string name = bit == kTerminal ? kModeNames[m].message : kModeNames[m].owner;
    // The mask of --format has four render bits but yields two names, "--render and --render-dir".
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

const std::vector<OptionModes>& OptionModeTable() {
  // Built on the first call. The order of the rows is the order in which --help lists the options
  // of a mode.
  static const std::vector<OptionModes> table = {
      {"--help", kEvery},
      {"--version", kEvery},
      {"--terminal", kTerminal},
      {"--window", kWindow},
      {"--fullscreen", kWindow},
      {"--headless", kHeadless},
      {"--keys", kHeadless},
      {"--screen-out", kHeadless},
      {"--opl-port", kPlayer | kOplLog},  // the renders and the facts use no chip port
      {"--audio", kLive},
      {"--buffer", kLive},
      {"--verbose", kLive},
      {"--opl-log", kOplLog},
      {"--ticks", kOplLog},
      {"--status", kOplLog},
      {"--fade-at", kOplLog},
      {"--render", kRender | kRenderVgm},
      {"--render-dir", kRenderDir | kRenderDirVgm},
      {"--format", kRenders},
      {"--force", kHeadless | kOplLog | kRenders},  // every mode that writes a file
      {"--rate", kSoundFiles},
      {"--channels", kSoundFiles},
      {"--loops", kPlayer | kSoundFiles},
      {"--no-fade", kPlayer | kSoundFiles},
      {"--seconds", kPlayer | kRenders},
      {"--info", kInfo},
      {"--quiet", kRenders},
      {"--jobs", kRenderDir | kRenderDirVgm},
  };
  return table;
}

// The modes that write files or print facts come before the displays, and kAuto falls through to
// the terminal. With two modes set the first test would win, so RefusedOption looks for conflicts
// before it calls this.
RunMode ModeOf(const LongOptions& options) {
  if (options.oplLog) return RunMode::kOplLog;
  if (options.info) return RunMode::kInfo;
  if (options.render) return WritesVgm(options) ? RunMode::kRenderVgm : RunMode::kRender;
  if (options.renderDir) return WritesVgm(options) ? RunMode::kRenderDirVgm : RunMode::kRenderDir;
  if (options.host == HostKind::kWindow) return RunMode::kWindow;
  if (options.host == HostKind::kHeadless) return RunMode::kHeadless;
  return RunMode::kTerminal;
}

const char* ModeName(RunMode mode) {
  return kModeNames[static_cast<size_t>(mode)].message;
}

bool ModeTakes(RunMode mode, const std::string& option) {
  const OptionModes* row = RowOf(option);
  return row != nullptr && (row->modes & Bit(mode)) != 0;
}

std::string RefusedOption(const LongOptions& options) {
  // Help and version win over whatever else is on the line, even a conflict, as Run prints them
  // before it looks at a mode.
  if (options.help || options.version) return std::string();
  if (std::string conflict = ModesInConflict(options); !conflict.empty()) return conflict;
  const RunMode mode = ModeOf(options);
  for (const std::string& option : options.given) {
    if (ModeTakes(mode, option)) continue;
    std::string message = option + " cannot be used with " + ModeName(mode);
    const bool vgm = mode == RunMode::kRenderVgm || mode == RunMode::kRenderDirVgm;
    const OptionModes* row = RowOf(option);
    // For a VGM file, --rate gets the reason why sound options do not apply, while --opl-port,
    // whose row has no sound mode, gets "(it is for the player and --opl-log)".
    if (vgm && row != nullptr && (row->modes & kSoundFiles) != 0) return message + kVgmReason;
    if (row != nullptr) message += " (it is for " + Owners(row->modes) + ")";
    return message;
  }
  // The table allows --no-fade in the player, but Run plans song endings there only with --loops
  // or --seconds; without them there is no fade to turn off.
  const bool player = (Bit(mode) & kPlayer) != 0;
  if (player && options.noFade && !options.loopsGiven && !options.seconds) {
    return "--no-fade needs --loops or --seconds in the player, where songs otherwise play "
           "until a key";
  }
  if (mode == RunMode::kHeadless && options.force && !options.screenOut) {
    return "--force needs --screen-out in the headless player, where the screen is the only "
           "file written";
  }
  return std::string();
}

std::string OptionsByModeHelp() {
  std::string text = "Options each mode takes (any other is refused, with status 2):\n";
  for (size_t m = 0; m < kRunModeCount; ++m) {
    std::vector<std::string> words;
    for (const OptionModes& row : OptionModeTable()) {
      // Every mode takes --help and --version, and the option that chooses it.
      if (row.modes == kEvery || (row.modes & (1u << m)) == 0) continue;
      // The terminal's owner matches no option, so --terminal itself is listed on the player's
      // line.
      if (std::string(row.option) == kModeNames[m].owner) continue;
      words.push_back(row.option);
    }
    // Happens for --info: the rows that hold its bit are --help, --version and --info, and all
    // three are skipped above.
    if (words.empty()) words.push_back("no other option");
    AppendWrapped(text, kModeNames[m].help, words);
  }
  return text;
}

}  // namespace entry
