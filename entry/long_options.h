#pragma once
// This build's own long options ("--name" or "--name=value"), read before the DOS-style
// arguments. They choose the host and the modes a user of today expects; everything else on
// the command line is left for the player.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/sound_formats.h"
#include "render/render.h"

namespace entry {

enum class HostKind { kAuto, kTerminal, kWindow, kHeadless };

// The last display frame --keys takes: a day of frames at 70 a second.
inline constexpr uint64_t kLastKeyFrame = 70 * 86400;

struct LongOptions {
  bool help = false;
  bool version = false;
  HostKind host = HostKind::kAuto;
  bool fullscreen = false;  // the window starts in full screen

  // The chip: a base port in hexadecimal, or none for a machine without one.
  std::optional<uint16_t> oplPort = 0x388;

  // Live audio.
  bool audioOff = false;
  uint32_t bufferMs = 20;
  bool verbose = false;  // the audio's figures on stderr at the end of live play

  // Register log.
  std::optional<std::string> oplLog;
  uint32_t ticks = 0;
  bool status = false;
  std::optional<uint32_t> fadeAt;

  // Rendering and song facts.
  std::optional<std::string> render;
  std::optional<std::string> renderDir;
  std::string format = pc::FormatRow(pc::kDefaultFormat).name;
  bool formatGiven = false;
  bool force = false;
  std::optional<uint32_t> rate = render::kDefaultRateHz;  // nullopt = native, the chip's own rate
  uint32_t channels = 1;
  uint32_t loops = 1;
  bool loopsGiven = false;
  bool noFade = false;
  std::optional<double> seconds;
  bool info = false;
  bool infoJson = false;
  bool quiet = false;
  uint32_t jobs = 0;  // 0: one per core

  // Headless runs: keys as "FRAME:KEY,FRAME:KEY" and the final screen written to a file.
  std::string keys;
  std::optional<std::string> screenOut;

  // The words left for the player, in order.
  std::vector<std::string> arguments;
  // The long options given, as "--name", in the order given (the refusals read them).
  std::vector<std::string> given;
};

struct LongOptionsResult {
  LongOptions options;
  std::string error;  // empty when the line was understood
};

// Reads the long options out of the words after the program name. A value follows "=" or is
// the next word. A lone "--" ends them: every later word is left for the player, even one
// that begins with "--". Before it, "-h" is --help and "-V" --version, as GNU programs take
// them (a song of that name is given as ./-h).
LongOptionsResult ParseLongOptions(const std::vector<std::string>& words);

// Every long option the parser takes, as "--name", in its order.
std::vector<std::string> LongOptionNames();

// The --help text.
std::string LongOptionsHelp();

}  // namespace entry
