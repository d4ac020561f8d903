// --info: facts about songs, as "key: value" lines a script can read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "pc/safe_text.h"
#include "pc/utf8.h"
#include "render/render.h"
#include "render/song_facts.h"
#include "render/song_file.h"
#include "render/song_masks.h"
#include "render/song_render.h"
#include "render/song_walk.h"

namespace render {

namespace {

// The set gives ascending order without duplicates: {12, 0, 3} becomes "0 3 12", and an empty set
// an empty string.
std::string List(const std::set<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

// Two decimals in a stream of its own, so the number format of the caller's stream stays
// untouched: 74574 samples at 49716 a second give "1.50".
std::string Seconds(uint64_t samples) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << SamplesToSeconds(samples);
  return text.str();
}

// Both branches on the loop write the same keys, so a script finds each key for every song, with
// "none" where there is no loop.
void WriteLines(const std::string& path, const SongFacts& facts, std::ostream& out) {
  out << "file: " << PrintableName(path) << "\n";
  out << "size: " << facts.size << "\n";
  out << "orders: " << facts.orders << "\n";
  out << "patterns: " << facts.patterns.size() << "\n";
  out << "pattern_list: " << List(facts.patterns) << "\n";
  out << "instruments: " << facts.instruments.size() << "\n";
  out << "instrument_list: " << List(facts.instruments) << "\n";
  out << "speed_changes: " << facts.speedChanges << "\n";
  if (facts.loop) {
    out << "loop: yes\n";
    // orderPos and row are uint8_t, which a stream would print as characters; the cast makes them
    // numbers.
    out << "loop_order: " << static_cast<int>(facts.loop->orderPos) << "\n";
    out << "loop_row: " << static_cast<int>(facts.loop->row) << "\n";
    out << "pass_seconds: " << Seconds(facts.passSamples) << "\n";
  } else {
    out << "loop: no\nloop_order: none\nloop_row: none\npass_seconds: none\n";
  }
  out << "render_seconds: " << Seconds(facts.renderSamples) << "\n";
}

// The name as a JSON string: a script reading it must be able to open the file, so control
// characters (bidirectional controls too) are escaped rather than replaced (the escapes are plain
// text on a terminal). Bytes that are no UTF-8 cannot be carried in JSON text and become "?".
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    const pc::Utf8Step step = pc::DecodeUtf8(text);
    // Drops just one byte, so decoding resumes at the next one and valid text after a bad byte is
    // kept.
    if (step.kind != pc::Utf8Step::Kind::kComplete) {
      quoted += '?';
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = step.codePoint;
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (pc::IsControlCharacter(c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted.append(text.substr(0, step.length));
    }
    text.remove_prefix(step.length);
  }
  return quoted + "\"";
}

std::string JsonList(const std::set<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
  return "[" + text + "]";
}

// Writes one object on one line, so several songs give one JSON text per line, not an array. The
// path goes in unaltered by PrintableName, as JsonString does its own escaping. Without a loop the
// keys stay and hold null.
void WriteJson(const std::string& path, const SongFacts& facts, std::ostream& out) {
  out << "{\"file\":" << JsonString(path) << ",\"size\":" << facts.size
      << ",\"orders\":" << facts.orders << ",\"patterns\":" << facts.patterns.size()
      << ",\"pattern_list\":" << JsonList(facts.patterns)
      << ",\"instruments\":" << facts.instruments.size()
      << ",\"instrument_list\":" << JsonList(facts.instruments)
      << ",\"speed_changes\":" << facts.speedChanges;
  if (facts.loop) {
    out << ",\"loop\":true,\"loop_order\":" << static_cast<int>(facts.loop->orderPos)
        << ",\"loop_row\":" << static_cast<int>(facts.loop->row)
        << ",\"pass_seconds\":" << Seconds(facts.passSamples);
  } else {
    out << ",\"loop\":false,\"loop_order\":null,\"loop_row\":null,\"pass_seconds\":null";
  }
  out << ",\"render_seconds\":" << Seconds(facts.renderSamples) << "}\n";
}

}  // namespace

// A mask without matches or a song that cannot be read is reported on err and makes the result 1,
// but the remaining songs are still handled. A failed write ends both loops, since nothing more
// could reach out.
int RunInfo(const InfoRequest& request, std::ostream& out, std::ostream& err) {
  int status = 0;
  bool first = true;
  if (request.masks.empty()) {
    err << "quavertone: --info needs one or more songs\n";
    return 1;
  }
  // The reason of the write that failed first; later ones say nothing, so the facts stop.
  int writeError = 0;
  bool written = true;
  for (size_t m = 0; written && m < request.masks.size(); ++m) {
    const std::string& mask = request.masks[m];
    const std::vector<std::string> songs = ExpandMask(mask);
    if (songs.empty()) {
      err << "quavertone: no song matches " << PrintableName(mask) << "\n";
      status = 1;
    }
    for (size_t s = 0; written && s < songs.size(); ++s) {
      const std::string& path = songs[s];
      std::string error;
      std::optional<replayer::SongImage> image = ReadSong(path, error);
      if (!image) {
        err << "quavertone: " << PrintableName(path) << ": " << error << "\n";
        status = 1;
        continue;
      }
      const RenderSettings defaults;
      // The walk's limit and the plan come from the same default settings, so the walk looks far
      // enough for the length limit the plan applies. render_seconds is therefore the length of a
      // render with default settings.
      const SongWalk walk = WalkSong(*image, WalkTicksFor(defaults.maxSeconds));
      const SongFacts facts = FactsOf(*image, walk, PlanRender(walk, defaults));
      // Cleared so that a reason found after the write cannot be left over from reading the song.
      errno = 0;
      if (request.json) {
        WriteJson(path, facts, out);
      } else {
        // The blank line goes in front of every song but the first one written; a refused song
        // before it leaves no gap because first changes only after a write.
        if (!first) out << "\n";
        WriteLines(path, facts, out);
      }
      first = false;
      written = static_cast<bool>(out);
      writeError = errno;
    }
  }
  // Buffered facts may meet a full disk or closed pipe only here, so the flush is checked like the
  // writes. After an earlier failure it is skipped, which keeps that failure's errno.
  if (written) {
    errno = 0;
    written = static_cast<bool>(out.flush());
    writeError = errno;
  }
  if (!written) {
    err << "quavertone: cannot write the facts: "
        << (writeError != 0 ? std::strerror(writeError) : "write error") << "\n";
    return 1;
  }
  return status;
}

}  // namespace render
