#include "entry/long_options.h"

#include <charconv>
#include <functional>
#include <stdexcept>

namespace app {

namespace {

bool ParseUnsigned(const std::string& text, uint32_t& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

struct OptionRule {
  const char* name;
  bool takesValue;
  // Applies the option; returns an error text, empty when fine.
  std::function<std::string(LongOptions&, const std::string&)> apply;
};

std::string Number(const std::string& name, const std::string& value, uint32_t& field,
                   uint32_t minimum = 0) {
  uint32_t v = 0;
  if (!ParseUnsigned(value, v) || v < minimum) return "--" + name + " needs a number";
  field = v;
  return {};
}

const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"help", false,
       [](LongOptions& o, const std::string&) { return o.help = true, std::string(); }},
      {"version", false,
       [](LongOptions& o, const std::string&) { return o.version = true, std::string(); }},
      {"terminal", false,
       [](LongOptions& o, const std::string&) {
         return o.host = HostKind::kTerminal, std::string();
       }},
      {"window", false,
       [](LongOptions& o, const std::string&) {
         return o.host = HostKind::kWindow, std::string();
       }},
      {"fullscreen", false,
       [](LongOptions& o, const std::string&) { return o.fullscreen = true, std::string(); }},
      {"headless", false,
       [](LongOptions& o, const std::string&) {
         return o.host = HostKind::kHeadless, std::string();
       }},
      {"keys", true,
       [](LongOptions& o, const std::string& v) { return o.keys = v, std::string(); }},
      {"screen-out", true,
       [](LongOptions& o, const std::string& v) { return o.screenOut = v, std::string(); }},
      {"opl-port", true,
       [](LongOptions& o, const std::string& v) {
         if (v == "none") return o.oplPort = std::nullopt, std::string();
         uint32_t port = 0;
         if (!ParseUnsigned(v, port, 16) || port > 0xFFFE) {
           return std::string("--opl-port needs a port in hexadecimal (such as 388) or none");
         }
         o.oplPort = static_cast<uint16_t>(port);
         return std::string();
       }},
      {"audio", true,
       [](LongOptions& o, const std::string& v) {
         if (v == "none") return o.audioOff = true, std::string();
         if (v == "auto") return o.audioOff = false, std::string();
         return std::string("--audio takes none or auto");
       }},
      {"buffer", true,
       [](LongOptions& o, const std::string& v) { return Number("buffer", v, o.bufferMs, 1); }},
      {"verbose", false,
       [](LongOptions& o, const std::string&) { return o.verbose = true, std::string(); }},
      {"opl-log", true,
       [](LongOptions& o, const std::string& v) { return o.oplLog = v, std::string(); }},
      {"ticks", true,
       [](LongOptions& o, const std::string& v) { return Number("ticks", v, o.ticks); }},
      {"status", false,
       [](LongOptions& o, const std::string&) { return o.status = true, std::string(); }},
      {"fade-at", true,
       [](LongOptions& o, const std::string& v) {
         uint32_t t = 0;
         std::string error = Number("fade-at", v, t, 1);
         if (error.empty()) o.fadeAt = t;
         return error;
       }},
      {"render", true,
       [](LongOptions& o, const std::string& v) { return o.render = v, std::string(); }},
      {"render-dir", true,
       [](LongOptions& o, const std::string& v) { return o.renderDir = v, std::string(); }},
      {"format", true,
       [](LongOptions& o, const std::string& v) {
         if (v != "wav" && v != "flac" && v != "ogg" && v != "vgm")
           return std::string("--format takes wav, flac, ogg or vgm");
         return o.format = v, std::string();
       }},
      {"force", false,
       [](LongOptions& o, const std::string&) { return o.force = true, std::string(); }},
      {"rate", true,
       [](LongOptions& o, const std::string& v) {
         o.rateGiven = true;
         if (v == "native") return o.rate = std::nullopt, std::string();
         uint32_t hz = 0;
         if (!ParseUnsigned(v, hz) || hz < 8000 || hz > 384000) {
           return std::string("--rate takes native or a rate from 8000 to 384000");
         }
         o.rate = hz;
         return std::string();
       }},
      {"channels", true,
       [](LongOptions& o, const std::string& v) {
         std::string error = Number("channels", v, o.channels, 1);
         if (error.empty() && o.channels > 2) return std::string("--channels takes 1 or 2");
         return error;
       }},
      {"loops", true,
       [](LongOptions& o, const std::string& v) {
         o.loopsGiven = true;
         return Number("loops", v, o.loops, 1);
       }},
      {"no-fade", false,
       [](LongOptions& o, const std::string&) { return o.noFade = true, std::string(); }},
      {"seconds", true,
       [](LongOptions& o, const std::string& v) {
         try {
           size_t used = 0;
           double s = std::stod(v, &used);
           if (used != v.size() || !(s > 0)) throw std::invalid_argument(v);
           o.seconds = s;
           return std::string();
         } catch (...) {
           return std::string("--seconds needs a positive number");
         }
       }},
      {"info", false,
       [](LongOptions& o, const std::string&) { return o.info = true, std::string(); }},
  };
  return rules;
}

}  // namespace

LongOptionsResult ParseLongOptions(const std::vector<std::string>& words) {
  LongOptionsResult result;
  LongOptions& options = result.options;
  options.rate = 48000;
  bool ended = false;
  for (const std::string& word : words) {
    if (ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      options.arguments.push_back(word);
      continue;
    }
    if (word == "--") {
      ended = true;
      continue;
    }
    size_t eq = word.find('=');
    std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionRule* rule = nullptr;
    for (const OptionRule& r : Rules()) {
      if (name == r.name) rule = &r;
    }
    if (!rule) {
      result.error = "unknown option '--" + name + "'";
      return result;
    }
    if (rule->takesValue != (eq != std::string::npos)) {
      result.error = rule->takesValue ? "option '--" + name + "' needs a value (--" + name + "=...)"
                                      : "option '--" + name + "' takes no value";
      return result;
    }
    std::string error = rule->apply(options, eq == std::string::npos ? "" : word.substr(eq + 1));
    if (!error.empty()) {
      result.error = error;
      return result;
    }
  }
  return result;
}

std::string LongOptionsHelp() {
  return R"(Usage: quavertone [OPTION]... [FILE|MASK]... [/R] [/Q] [/D] [/?]
Play HSC AdLib tracker songs on an emulated OPL2 chip.

With no file, a file selector opens. A mask in quotes ('*.hsc') plays every match in
turn and any key moves on; with plain file names a key opens the file selector.
Esc leaves a song, F1 shows the graphics visualiser.

DOS-style options:
  /R                 show the time a screen refresh takes as a white border
  /Q                 a one-line display instead of the player screen
  /D                 the dedication screen
  /?                 the usage text

Display:
  --terminal         play in this terminal (the default when it is one)
  --window           play in a window (F11 or Alt+Enter: full screen)
  --fullscreen       with --window: start in full screen
  --headless         no display: virtual time and scripted keys (for tests)
  --keys=F:KEY,...   with --headless: press KEY at display frame F (70 a second);
                     keys: Esc Enter F1 Up Down PgUp PgDn Home End Space or one character
  --screen-out=FILE  with --headless: write the final text screen to FILE

Sound:
  --audio=none       play silently (no sound device)
  --buffer=MS        audio buffer length in milliseconds (default 20)
  --verbose          at the end, a line on the audio: device, buffer, underruns
  --opl-port=PORT    the chip's base port in hexadecimal (default 388), or none

Rendering:
  --render=OUT SONG  write SONG to OUT (.wav, .flac, .ogg or .vgm; - writes WAV to stdout,
                     or VGM to a pipe with --format=vgm)
  --render-dir=DIR MASK...  write each matching song to DIR/NAME.EXT
  --format=FMT       wav, flac, ogg or vgm for --render-dir (default flac)
                     (vgm: the first pass and its loop; players loop and fade)
  --force            overwrite existing files
  --rate=HZ          sample rate (default 48000; native = the chip's 49716)
  --channels=N       1 (default) or 2
  --loops=N          passes of the song before the fade (default 1)
  --no-fade          end at the loop point
  --seconds=S        longest length (default 1800)
                     in the player, --loops or --seconds make each song end by itself
                     and the next one follow; without them songs play until a key
  --info SONG...     print facts about each song

Diagnostics:
  --opl-log=FILE --ticks=N SONG  write the register writes of N replay ticks (- = stdout)
  --status           with --opl-log: the 40 status bytes after each tick
  --fade-at=T        with --opl-log: start the fade just before tick T

  --help             this text
  --version          the version

Exit status:
  0                  done
  1                  a song could not be played, read or written (the others still play)
  2                  the command line cannot be used
  N                  a run-time error, with its number as the error window shows it
  128+N              ended by signal N (the terminal restored first)
)";
}

}  // namespace app
