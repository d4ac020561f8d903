#pragma once
// Offline rendering: a song to an audio file without any screen, and the song facts.
//
// Long options and the fields they fill (filled in by entry/main.cpp):
//   --render=OUT SONG     RenderRequest{songPath = SONG, outPath = OUT}; "-" = stdout, in a
//                         format that streams (pc/sound_formats.h); never onto a terminal
//   --render-dir=DIR M..  RenderDirRequest{outDir = DIR, masks = M...}
//   --format=FMT          RenderDirRequest::format, and RenderRequest::format for a name
//                         without a known extension (pc::kSoundFormats' names)
//   --force               RenderRequest::force, RenderDirRequest::force
//   --quiet               no progress line and no line per written file
//   --jobs=N              RenderDirRequest::jobs (default: one per core)
//   --rate=HZ|native      RenderSettings::rate (nullopt = native 49,716 Hz; default 48000)
//   --channels=N          RenderSettings::channels (1 or 2)
//   --loops=N             RenderSettings::loops
//   --no-fade             RenderSettings::fade = false
//   --seconds=S           RenderSettings::maxSeconds (default 1800)
//   --info[=json] M...    RunInfo({masks, json}, std::cout, std::cerr)
//
// Every output goes through pc::OutputFile: a file without a name (or a temporary one), linked
// under its name when complete; an existing file is replaced only with force. Audio files are
// written by the sink that the caller's SoundSinkOpener opens on that file; VGM files are
// written here.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pc/sound_sink.h"

namespace render {

inline constexpr uint32_t kDefaultRateHz = 48000;
inline constexpr double kDefaultMaxSeconds = 1800;  // half an hour: a song that never loops
// What a render takes: output rates, passes and lengths (the options' and the library's).
inline constexpr uint32_t kLeastRateHz = 8000;
inline constexpr uint32_t kMostRateHz = 384000;
inline constexpr uint32_t kMostLoops = 1000000;
inline constexpr double kMostSeconds = 86400;  // a day

struct RenderSettings {
  std::optional<uint32_t> rate = kDefaultRateHz;  // nullopt: the chip's own samples, unchanged
  uint32_t channels = 1;                          // 2 duplicates the mono signal
  uint32_t loops = 1;                             // passes before the fade
  bool fade = true;                               // false: end at the loop point
  double maxSeconds = kDefaultMaxSeconds;
};

enum class ProgressBar { kAuto, kOn, kOff };  // auto: when err is std::cerr on a terminal

struct RenderRequest {
  std::string songPath;  // "-" or /dev/stdin: the song from standard input
  std::string outPath;   // format by extension (FormatToWrite); "-" writes to stdout
  RenderSettings settings;
  std::optional<std::string> format;  // for "-" or a name without a known extension
  bool force = false;                 // replace a file that exists
  bool quiet = false;
  ProgressBar progress = ProgressBar::kAuto;
};

struct RenderDirRequest {
  std::string outDir;
  std::vector<std::string> masks;                               // song files or DOS masks
  std::string format = pc::FormatRow(pc::kDefaultFormat).name;  // a kSoundFormats name
  bool force = false;                                           // overwrite files that exist
  RenderSettings settings;
  ProgressBar progress = ProgressBar::kAuto;
  bool quiet = false;
  unsigned jobs = 0;  // songs rendered at once; 0: one per core
};

inline constexpr unsigned kMostJobs = 64;

struct InfoRequest {
  std::vector<std::string> masks;  // song files or DOS masks
  bool json = false;               // one JSON object per song and line
};

// 0 when the file was written; 1 with the reason on err. Says on err how the render ended.
// The audio file is opened through openSink.
int RunRender(const RenderRequest& request, const pc::SoundSinkOpener& openSink, std::ostream& err);
// Renders every match, several at once; the lines on err come in the order of the songs. Two
// songs that would share an output name are told apart before the first render (x-2.flac).
// 0 when all were written; 1 when any failed (each failure named on err, the others still
// rendered) or nothing matched (and then no folder is made).
int RunRenderDir(const RenderDirRequest& request, const pc::SoundSinkOpener& openSink,
                 std::ostream& err);
// A length as a person reads it: "m:ss" ("28:48"), "h:mm:ss" from an hour or when withHours
// is asked for, to the nearest second.
std::string DurationText(double seconds, bool withHours = false);
// The percent a progress line shows for done of total samples; 0 while total is not known.
int ProgressPercent(uint64_t done, uint64_t total);
// The format that --render=outPath writes: the name's extension; else the --format given; on
// standard output ("-") the one given or pc::kPipeFormat. nullopt when neither says.
std::optional<pc::FileFormat> FormatToWrite(const std::string& outPath,
                                            const std::optional<std::string>& format);
// "key: value" lines per song, a blank line between songs; or one JSON object per line. 0, or
// 1 when a song could not be read (named on err) or out could not be written.
int RunInfo(const InfoRequest& request, std::ostream& out, std::ostream& err);

}  // namespace render
