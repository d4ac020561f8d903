/*
 * Turns the command line's long options into a LongOptions record and prints the help that
 * describes them. One rule table drives the parser and the list of option names: each rule holds a
 * name, whether it takes a value, and a function that checks the value and stores it.
 * ParseLongOptions walks the words once, passes on those it does not own, and stops at the first
 * error. The help is a fixed text with markers, filled from the same limits and format table that
 * the checks use, so a new option needs a rule here and its own lines in that text.
 */
#include "entry/long_options.h"

#include "entry/help_lines.h"
#include "entry/option_modes.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "host/audio/audio_out.h"

namespace entry {

namespace {

// Accepts digits of the base and nothing else: no sign, blank or 0x prefix, and no number beyond
// 32 bits. On "12x" it returns false but has already stored 12, so callers parse into a local
// variable and copy it after the check.
bool ParseUnsigned(const std::string& text, uint32_t& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // Reaching the end matters as much as the error code, since from_chars stops without complaint
  // at the first character that is no digit.
  return ec == std::errc() && ptr == end;
}

// An optional value counts only when attached with "=", because the next word may be a file or
// mask; a required one may also come from the next word.
enum class Value { kNone, kRequired, kOptional };

// One row of the option table. The name is stored without its dashes and compared exactly, so
// abbreviations such as --vers are unknown options.
struct OptionRule {
  const char* name;
  Value takesValue;
  // Applies the option; returns an error text, empty when fine.
  std::function<std::string(LongOptions&, const std::string&)> apply;
};

// A whole number within [minimum, maximum]; the message names the range.
std::string Number(const std::string& name, const std::string& value, uint32_t& field,
                   uint32_t minimum, uint32_t maximum) {
  // The field is written only after the checks pass, so a refused value leaves the default in
  // place: --buffer=0 fails and bufferMs stays 20.
  uint32_t v = 0;
  if (!ParseUnsigned(value, v) || v < minimum || v > maximum) {
    return "--" + name + " takes a whole number from " + std::to_string(minimum) + " to " +
           std::to_string(maximum);
  }
  field = v;
  return {};
}

// A file or folder name; an empty one (--render-dir= with a space after it) names nothing.
std::string Name(const char* option, const char* what, std::optional<std::string>& field,
                 const std::string& value) {
  // Refused here because an empty name would still make the optional field count as set, and later
  // code could not tell it from a real name.
  if (value.empty())
    return std::string("--") + option + " needs " + what + "; the one given is empty";
  field = value;
  return {};
}

// Shared by --ticks, --fade-at and the help text, which keeps the checks and the printed range in
// step.
constexpr uint32_t kMostTicks = 100000000;
using render::kMostLoops;
using render::kMostSeconds;

// The table is built on the first call and kept, so pointers to its rows stay valid. The short
// rules use the comma operator to store the setting and then yield the empty string that means
// success. Row order shows only in LongOptionNames, as the names are distinct.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"help", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.help = true, std::string(); }},
      {"version", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.version = true, std::string(); }},
      {"terminal", Value::kNone,
       [](LongOptions& o, const std::string&) {
         // The host options share one field, so the last one given wins: --window --headless runs
         // headless.
         return o.host = HostKind::kTerminal, std::string();
       }},
      {"window", Value::kNone,
       [](LongOptions& o, const std::string&) {
         return o.host = HostKind::kWindow, std::string();
       }},
      {"fullscreen", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.fullscreen = true, std::string(); }},
      {"headless", Value::kNone,
       [](LongOptions& o, const std::string&) {
         return o.host = HostKind::kHeadless, std::string();
       }},
      {"keys", Value::kRequired,
       [](LongOptions& o, const std::string& v) { return o.keys = v, std::string(); }},
      {"screen-out", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Name("screen-out", "a file name", o.screenOut, v);
       }},
      {"opl-port", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // No value means a machine without the chip, which differs from leaving the option out,
         // as that keeps port 388h.
         if (v == "none") return o.oplPort = std::nullopt, std::string();
         uint32_t port = 0;
         // The text is read in base 16, so 388 gives 904 in decimal, while 0x388 is refused
         // because parsing stops at the x.
         if (!ParseUnsigned(v, port, 16) || port > 0xFFFE) {
           // Spelled out as std::string because the lambda's return type is deduced, so all its
           // return statements must have the same type.
           return std::string("--opl-port needs a port in hexadecimal (such as 388) or none");
         }
         o.oplPort = static_cast<uint16_t>(port);
         return std::string();
       }},
      {"audio", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         if (v == "none") return o.audioOff = true, std::string();
         if (v == "auto") return o.audioOff = false, std::string();
         return std::string("--audio takes none or auto");
       }},
      {"buffer", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Number("buffer", v, o.bufferMs, 1, host::kMostBufferMs);
       }},
      {"verbose", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.verbose = true, std::string(); }},
      {"opl-log", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Name("opl-log", "a file name (- for standard output)", o.oplLog, v);
       }},
      {"ticks", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Number("ticks", v, o.ticks, 0, kMostTicks);
       }},
      {"status", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.status = true, std::string(); }},
      {"fade-at", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // Parsed into a local because fadeAt must stay empty unless a valid tick was given; the
         // minimum of 1 means that tick 0 is refused.
         uint32_t t = 0;
         std::string error = Number("fade-at", v, t, 1, kMostTicks);
         if (error.empty()) o.fadeAt = t;
         return error;
       }},
      {"render", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Name("render", "a file name (- for standard output)", o.render, v);
       }},
      {"render-dir", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         return Name("render-dir", "a folder name", o.renderDir, v);
       }},
      {"format", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // Only the names as the table writes them: --format is a word, not a file name.
         const std::optional<pc::FileFormat> format = pc::FormatForName(v);
         if (!format || v != pc::FormatRow(*format).name) {
           return "--format takes " + pc::FormatNames();
         }
         // Recorded separately because format starts out with the default name, so its value alone
         // cannot show whether the user chose it.
         o.formatGiven = true;
         return o.format = v, std::string();
       }},
      {"force", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.force = true, std::string(); }},
      {"rate", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // An empty rate stands for the chip's own rate, while leaving the option out keeps
         // kDefaultRateHz.
         if (v == "native") return o.rate = std::nullopt, std::string();
         uint32_t hz = 0;
         if (!ParseUnsigned(v, hz) || hz < render::kLeastRateHz || hz > render::kMostRateHz) {
           // The range is written out in this message, so it has to be changed together with
           // kLeastRateHz and kMostRateHz; the help text repeats it too.
           return std::string("--rate takes native or a rate from 8000 to 384000");
         }
         o.rate = hz;
         return std::string();
       }},
      {"channels", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // Compares the text itself, so 01 is refused although it parses as 1. Number then cannot
         // fail and just does the conversion.
         if (v != "1" && v != "2") return std::string("--channels takes 1 or 2");
         return Number("channels", v, o.channels, 1, 2);
       }},
      {"loops", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // An explicit --loops=1 equals the default, so this flag is what tells the two apart.
         o.loopsGiven = true;
         return Number("loops", v, o.loops, 1, kMostLoops);
       }},
      {"no-fade", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.noFade = true, std::string(); }},
      {"seconds", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // std::stod throws on text that is no number and on values out of range; the throw below
         // joins them so that all bad input ends in the one message.
         try {
           size_t used = 0;
           double s = std::stod(v, &used);
           // The length test catches trailing text: for "10s" stod reads 2 of 3 characters.
           // Infinity and NaN are spellings stod accepts, hence the finite test. Fractions such as
           // 0.5 pass.
           if (used != v.size() || !std::isfinite(s) || !(s > 0) || s > kMostSeconds) {
             throw std::invalid_argument(v);
           }
           o.seconds = s;
           return std::string();
         } catch (...) {
           return std::string("--seconds takes a number of seconds above 0, up to 86400");
         }
       }},
      {"info", Value::kOptional,
       [](LongOptions& o, const std::string& v) {
         // A bare --info and --info= both arrive here as an empty value.
         if (v != "" && v != "json") return std::string("--info takes no value or =json");
         // Assigned either way, so the last form given decides: --info=json followed by --info
         // goes back to plain lines.
         o.infoJson = v == "json";
         return o.info = true, std::string();
       }},
      {"quiet", Value::kNone,
       [](LongOptions& o, const std::string&) { return o.quiet = true, std::string(); }},
      {"jobs", Value::kRequired,
       [](LongOptions& o, const std::string& v) {
         // The minimum of 1 keeps 0 free to mean that no number was given, which stands for one
         // job per core.
         return Number("jobs", v, o.jobs, 1, render::kMostJobs);
       }},
  };
  return rules;
}

}  // namespace

// Goes through the words once, left to right, so a repeated option overwrites its earlier value.
// On an error it returns at once, with the options read so far still in the result; callers have
// to look at the error first.
LongOptionsResult ParseLongOptions(const std::vector<std::string>& words) {
  LongOptionsResult result;
  LongOptions& options = result.options;
  bool ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool shortHelp = word == "-h" || word == "-V";
    // Passed on unchanged and in order: DOS-style switches, files, masks, a lone "-" and other
    // single-dash words. Testing ended first is what lets a song named -h or --help through after
    // "--".
    if (ended || (!shortHelp && (word.size() < 2 || word.compare(0, 2, "--") != 0))) {
      options.arguments.push_back(word);
      continue;
    }
    // The separator itself is dropped, not handed to the player; a second "--" is then an ordinary
    // argument.
    if (word == "--") {
      ended = true;
      continue;
    }
    if (word == "-h" || word == "-V") {
      (word == "-h" ? options.help : options.version) = true;
      // Recorded under the long name, so code that reads the list needs no case for the short
      // forms.
      options.given.push_back(word == "-h" ? "--help" : "--version");
      continue;
    }
    // Only the first "=" splits the word, so a value may contain more of them. In --rate=48000 it
    // is at index 6, which gives the 4 characters "rate" from index 2 and the value from index 7.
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
    std::string value;
    if (eq != std::string::npos) {
      // Tests for the "=" rather than for a value, so --force= is refused as well.
      if (rule->takesValue == Value::kNone) {
        result.error = "option '--" + name + "' takes no value";
        return result;
      }
      value = word.substr(eq + 1);
    } else if (rule->takesValue == Value::kRequired) {
      // As getopt_long does: the value may also be the next word.
      if (i + 1 == words.size()) {
        result.error = "option '--" + name + "' needs a value (--" + name + "=...)";
        return result;
      }
      // The next word is taken whatever it looks like: in "--render --force" the file name is
      // --force. Advancing i keeps that word from being read again as an option or argument.
      value = words[++i];
    }
    std::string error = rule->apply(options, value);
    // Added without the value, once for each time the option appears, and before the error is
    // looked at, so a refused option is listed too.
    options.given.push_back("--" + name);
    if (!error.empty()) {
      result.error = error;
      return result;
    }
  }
  return result;
}

// Reads the same table as the parser, so the list cannot drift from what is accepted.
std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const OptionRule& rule : Rules()) names.push_back(std::string("--") + rule.name);
  return names;
}

namespace {

// The --render and --format lines, which name the formats of pc::kSoundFormats.
std::string RenderHelp() {
  // Collects the formats that can go to a pipe, apart from kPipeFormat, which the main sentence
  // already names. The first opens the bracket and later ones add a comma; with none, the text
  // stays empty and no bracket is closed.
  std::string others;
  for (const pc::SoundFormat& row : pc::kSoundFormats) {
    if (!row.streams || row.format == pc::kPipeFormat) continue;
    others += std::string(others.empty() ? " (" : ", ") + "or with --format=" + row.name + ", " +
              row.typeName;
  }
  if (!others.empty()) others += ")";
  return HelpEntry("--render=OUT SONG",
                   "write SONG to OUT, in the format its extension names (" +
                       pc::FormatExtensions() + "); OUT - writes " +
                       pc::FormatRow(pc::kPipeFormat).typeName + others +
                       " to a pipe; SONG - reads the song from standard input");
}

// Takes the format names and the default from the format table, so a new table row appears here by
// itself; only the words on vgm are fixed.
std::string FormatHelp() {
  return HelpEntry(
      "--format=FMT",
      pc::FormatNames() + ": the format of --render-dir's files (default " +
          pc::FormatRow(pc::kDefaultFormat).name + "), of --render=- (" + pc::StreamingNames() +
          ") and of a --render name without one of those extensions (such a name needs it); vgm "
          "holds the chip's register writes with the loop as this player plays it, which the "
          "player that reads it repeats and fades");
}

// Replaces the first occurrence only. The marker must be present: otherwise find returns npos and
// replace throws std::out_of_range.
void Fill(std::string& text, const std::string& marker, const std::string& with) {
  text.replace(text.find(marker), marker.size(), with);
}

}  // namespace

std::string LongOptionsHelp() {
  // The %%RENDER%% and %%FORMAT%% markers share a line with the option after them, because the
  // entries put there end with their own line break. A break after the marker would print an empty
  // line.
  std::string text = R"(Usage: quavertone [OPTION]... [FILE|MASK]... [/R] [/Q] [/D] [/?]
Play HSC AdLib tracker songs on an emulated OPL2 chip.

With no file, a file selector opens. A mask in quotes ('*.hsc') plays every
match in turn and any key moves on; with plain file names a key opens the file
selector. Esc leaves the song (after the last one, the player), F1 shows the
graphics visualiser; Ctrl-C is ignored while a song plays. A folder named alone
opens the file selector in it.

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
  --keys=F:KEY,...   with --headless: press KEY at display frame F (70 a
                     second, F from 0 to %%LASTFRAME%%); keys: Esc Enter F1 Up
                     Down PgUp PgDn Home End Space or one character
  --screen-out=FILE  with --headless: write the final text screen to FILE

Sound:
  --audio=none|auto  none plays silently (no sound device); auto, the default,
                     plays on the system's sound device
  --buffer=MS        audio buffer length in milliseconds (default 20, 1 to
                     %%MOSTBUFFER%%)
  --verbose          at the end, a line on the audio: device, buffer, underruns
  --opl-port=PORT    the port in hexadecimal (0 to FFFE) where the emulated
                     chip answers (default 388, where the player looks for an
                     AdLib); none or any other port plays the machine without
                     one: the player says so and ends with status 1

Rendering:
%%RENDER%%  --render-dir=DIR MASK...  write each matching song to DIR/NAME.EXT,
                     several at once; two songs with one name go to NAME.EXT
                     and NAME-2.EXT
  --jobs=N           songs --render-dir renders at once (default: one per
                     core, at most %%MOSTJOBS%%)
%%FORMAT%%  --force            replace files that exist (all outputs refuse them
                     otherwise)
  --quiet            no progress line, no line per written file and no summary
  --rate=HZ          sample rate, 8000 to 384000 (default 48000; native = the
                     chip's 49716)
  --channels=1|2     mono (default) or stereo
  --loops=N          passes of the song before the fade (default 1, at most
                     %%MOSTLOOPS%%)
  --no-fade          end at the loop point, without the fade
  --seconds=S        the longest a song may last, in seconds (default 1800, at
                     most 86400); a render cut there fades out at the cut; one
                     shorter than a sample is refused
  --info MASK...     print facts about each song ("key: value" lines)
  --info=json MASK...  the same facts as one JSON object per song and line

In the player, --loops or --seconds make each song end by itself and the next
one follow; without them a song plays until a key.

Files are written without a name (or under a short hidden one) and get their
name only when complete; --force replaces only regular files and keeps their
permissions and owner. WAV output larger than 4 GiB is written as RF64 (by
libsndfile). Files carry a title and a software tag.

Diagnostics:
  --opl-log=FILE --ticks=N SONG  write the register writes of N replay ticks
                     (- = stdout; N from 0 to %%MOSTTICKS%%)
  --status           with --opl-log: the 40 status bytes after each tick
  --fade-at=T        with --opl-log: start the fade just before tick T (1 to
                     %%MOSTTICKS%%)

  --help             this text
  --version          the version

Every option that takes a value also takes it as the next word (--render
out.wav). -h is --help and -V --version; a song named -h is given as ./-h (or
after --).

%%MODES%%
Exit status:
  0                  done
  1                  a file could not be played, read or written (the others
                     still play), or the player found no sound chip
                     (--opl-port)
  2                  the command line was not understood
  3-255              a run-time error of the player, with its number as the
                     error window shows it
  128+N              ended by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP),
                     the terminal restored and the unfinished files removed
                     first
)";
  Fill(text, "%%RENDER%%", RenderHelp());
  Fill(text, "%%FORMAT%%", FormatHelp());
  Fill(text, "%%MODES%%", OptionsByModeHelp());
  // The numeric markers sit in lines wrapped by hand and nothing wraps them again, so a limit with
  // more digits makes its line longer. This one becomes 6048000, from 70 * 86400.
  Fill(text, "%%LASTFRAME%%", std::to_string(kLastKeyFrame));
  Fill(text, "%%MOSTBUFFER%%", std::to_string(host::kMostBufferMs));
  Fill(text, "%%MOSTJOBS%%", std::to_string(render::kMostJobs));
  Fill(text, "%%MOSTLOOPS%%", std::to_string(kMostLoops));
  // This marker occurs twice, under --ticks and --fade-at, and each call fills the first one left.
  // The count has to match the text: one too few prints a raw marker, one too many throws.
  for (int i = 0; i < 2; ++i) Fill(text, "%%MOSTTICKS%%", std::to_string(kMostTicks));
  return text;
}

}  // namespace entry
