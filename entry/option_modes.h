#pragma once
// The modes of a run and the long options each of them takes, in one table that the
// refusals, --help and the tests read. An option that the chosen mode cannot use is refused
// with a line naming the mode, never ignored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entry/long_options.h"

namespace entry {

// What a run does. The renders that write VGM are modes of their own: the file holds the
// chip's register writes, so the options that shape sound do not apply to it.
enum class RunMode : uint8_t {
  kTerminal,
  kWindow,
  kHeadless,
  kOplLog,
  kInfo,
  kRender,
  kRenderVgm,
  kRenderDir,
  kRenderDirVgm,
};
inline constexpr size_t kRunModeCount = 9;

// One row of the table: a long option ("--rate") and the modes that use it, a bit per mode.
struct OptionModes {
  const char* option;
  uint16_t modes;
};

// Every long option the parser knows, each with the modes that take it.
const std::vector<OptionModes>& OptionModeTable();

// The mode a run takes from its options; two modes at once are refused before this counts.
RunMode ModeOf(const LongOptions& options);
// How messages name the mode: "the player in the terminal", "--render", "VGM output".
const char* ModeName(RunMode mode);
// Whether the mode uses the option (given as "--name"); false for a name not in the table.
bool ModeTakes(RunMode mode, const std::string& option);

// A message naming the option and the mode, or an empty text when every option given has a
// meaning in the mode.
std::string RefusedOption(const LongOptions& options);

// The --help section that lists, for each mode, the options it takes.
std::string OptionsByModeHelp();

}  // namespace entry
