// --info: facts about songs, as "key: value" lines a script can read.
#include <iomanip>
#include <set>
#include <sstream>

#include "render/render.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/song_format.h"

namespace render {

namespace {

std::string List(const std::set<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

std::string Seconds(uint64_t samples) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << SamplesToSeconds(samples);
  return text.str();
}

void WriteInfo(const std::string& path, const replayer::SongImage& image, std::ostream& out) {
  using namespace replayer;
  int orders = 0;
  std::set<int> patterns;
  while (orders < static_cast<int>(kOrderEntries) &&
         image.At(kOrderListOffset + orders) != kOrderEnd) {
    const uint8_t entry = image.At(kOrderListOffset + static_cast<uint32_t>(orders));
    if (entry < kOrderJump) patterns.insert(entry);
    ++orders;
  }

  const RenderSettings defaults;
  const SongWalk walk = WalkSong(image, WalkTicksFor(defaults.maxSeconds));
  std::set<int> instruments;
  for (int i = 0; i < static_cast<int>(kStartInstruments); ++i) instruments.insert(i);
  int speedChanges = 0;
  for (const RowStart& start : walk.rows) {
    const uint8_t pattern = image.At(kOrderListOffset + start.orderPos);
    const uint32_t row = kPatternDataOffset + kPatternBytes * pattern + kRowBytes * start.row;
    for (uint32_t c = 0; c < kRowCells; ++c) {
      const uint8_t note = image.At(row + 2 * c);
      const uint8_t effect = image.At(row + 2 * c + 1);
      if (note == kNoteInstrument) {
        instruments.insert(effect & ~kNoteInstrument);
      } else if ((effect & 0xF0) == kEffectSpeed) {
        ++speedChanges;
      }
    }
  }

  out << "file: " << PrintableName(path) << "\n";
  out << "size: " << image.Size() << "\n";
  out << "orders: " << orders << "\n";
  out << "patterns: " << patterns.size() << "\n";
  out << "pattern_list: " << List(patterns) << "\n";
  out << "instruments: " << instruments.size() << "\n";
  out << "instrument_list: " << List(instruments) << "\n";
  out << "speed_changes: " << speedChanges << "\n";
  if (walk.Loops()) {
    out << "loop_order: " << static_cast<int>(walk.loopPoint->orderPos) << "\n";
    out << "loop_row: " << static_cast<int>(walk.loopPoint->row) << "\n";
    out << "pass_seconds: " << Seconds(pc::TimerTickSample(walk.loopPoint->tick)) << "\n";
  } else {
    out << "loop_order: none\nloop_row: none\npass_seconds: none\n";
  }
  out << "render_seconds: " << Seconds(PlanRender(walk, defaults).endSample) << "\n";
}

}  // namespace

int RunInfo(const std::vector<std::string>& songs, std::ostream& out, std::ostream& err) {
  int status = 0;
  bool first = true;
  for (const std::string& path : songs) {
    std::string error;
    std::optional<replayer::SongImage> image = ReadSong(path, error);
    if (!image) {
      err << "quavertone: " << PrintableName(path) << ": " << error << "\n";
      status = 1;
      continue;
    }
    if (!first) out << "\n";
    first = false;
    WriteInfo(path, *image, out);
  }
  if (songs.empty()) {
    err << "quavertone: --info needs one or more songs\n";
    status = 1;
  }
  return status;
}

}  // namespace render
