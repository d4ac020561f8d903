#pragma once
// Offline rendering: a song to an audio file without any screen, and the song facts.
//
// Long options and the fields they fill (filled in by entry/main.cpp):
//   --render=OUT SONG     RenderRequest{songPath = SONG, outPath = OUT}; "-" = WAV on stdout
//                         (VGM with RenderRequest::format "vgm", to a pipe only)
//   --render-dir=DIR M..  RenderDirRequest{outDir = DIR, masks = M...}
//   --format=FMT          RenderDirRequest::format (wav, flac, ogg, vgm; default flac)
//   --force               RenderDirRequest::force (--render always writes OUT)
//   --rate=HZ|native      RenderSettings::rate (nullopt = native 49,716 Hz; default 48000)
//   --channels=N          RenderSettings::channels (1 or 2)
//   --loops=N             RenderSettings::loops
//   --no-fade             RenderSettings::fade = false
//   --seconds=S           RenderSettings::maxSeconds (default 1800)
//   --info SONG...        RunInfo(songs, std::cout, std::cerr)
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pc/sound_sink.h"

namespace render {

inline constexpr uint32_t kDefaultRateHz = 48000;
inline constexpr double kDefaultMaxSeconds = 1800;  // half an hour: a song that never loops

struct RenderSettings {
  std::optional<uint32_t> rate = kDefaultRateHz;  // nullopt: the chip's own samples, unchanged
  uint32_t channels = 1;                          // 2 duplicates the mono signal
  uint32_t loops = 1;                             // passes before the fade
  bool fade = true;                               // false: end at the loop point
  double maxSeconds = kDefaultMaxSeconds;
};

struct RenderRequest {
  std::string songPath;
  std::string outPath;  // format by extension: .wav, .flac, .ogg, .vgm; "-" writes to stdout
  RenderSettings settings;
  std::string format;  // for "-": "vgm" writes VGM, anything else WAV
};

enum class ProgressBar { kAuto, kOn, kOff };  // auto: when err is std::cerr on a terminal

struct RenderDirRequest {
  std::string outDir;
  std::vector<std::string> masks;  // song files or DOS masks
  std::string format = "flac";     // wav, flac, ogg or vgm
  bool force = false;              // overwrite files that exist
  RenderSettings settings;
  ProgressBar progress = ProgressBar::kAuto;
};

// 0 when the file was written; 1 with the reason on err. Says on err how the render ended.
// The file is opened through openSink.
int RunRender(const RenderRequest& request, const pc::SoundSinkOpener& openSink, std::ostream& err);
// Renders every match one after the other. 0 when all were written; 1 when any failed (each
// failure named on err, the others still rendered) or nothing matched.
int RunRenderDir(const RenderDirRequest& request, const pc::SoundSinkOpener& openSink,
                 std::ostream& err);
// "key: value" lines per song, a blank line between songs. 0, or 1 when a song could not be
// read (named on err).
int RunInfo(const std::vector<std::string>& songs, std::ostream& out, std::ostream& err);

}  // namespace render
