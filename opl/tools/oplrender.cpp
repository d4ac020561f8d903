// oplrender: plays a register log through the YM3812 emulator and writes the audio.
//
//   oplrender [--ticks=N] [--spacing=S] [--wav] [--reference] LOG OUT
//   oplrender --help | --version
//
// --reference runs the chip's plain frame-by-frame path (the same samples, slowly). OUT gets raw
// signed 16-bit little-endian mono at 49,716 Hz, or a WAV file with --wav;
// "-" means stdout. Exit status: 0 done, 1 I/O failure, 2 bad usage or a malformed log.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "opl/register_log.h"
#include "opl/ym3812.h"

namespace {

constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

// The name the tool was started by, for its messages: installed, it is quavertone-oplrender.
std::string NameOf(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "oplrender";
  const std::string_view path = argv0;
  return std::string(path.substr(path.find_last_of('/') + 1));
}

// A file name as it may go to a terminal: control characters (C0, DEL, C1, the bidirectional
// controls) and bytes that are not UTF-8 become '?', so a name cannot send escape sequences.
std::string Printable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    bool complete = length != 0 && i + length <= text.size();
    for (size_t k = 1; complete && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      complete = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    complete = complete && code >= kShortest[length] && code <= 0x10FFFF &&
               (code < 0xD800 || code > 0xDFFF);
    const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x61C ||
                         code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                         (code >= 0x2066 && code <= 0x2069);
    if (!complete || control) {
      out += '?';
      i += complete ? length : 1;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// "NAME: REASON" for a file the tool could not use; errno 0 leaves the reason general.
std::string Failure(const std::string& path, int reason, const char* general) {
  return Printable(path) + ": " + (reason != 0 ? std::strerror(reason) : general);
}

int Usage(const std::string& name, const std::string& why) {
  std::fprintf(stderr,
               "%s: %s\n"
               "usage: %s [--ticks=N] [--spacing=S] [--wav] [--reference] LOG OUT (see --help)\n",
               name.c_str(), why.c_str(), name.c_str());
  return kExitUsage;
}

int Help(const std::string& name) {
  std::printf(
      "Usage: %s [OPTION]... LOG OUT\n"
      "Play a register log of Quavertone's emulated OPL2 (YM3812) chip and write the sound.\n"
      "\n"
      "LOG holds lines \"TICK RR VV\": a write of VV to register RR (hexadecimal) at replay\n"
      "tick TICK, as quavertone --opl-log=FILE writes them; tick 0 is the preamble.\n"
      "OUT gets raw signed 16-bit little-endian mono samples at 49716 Hz; - is standard\n"
      "output.\n"
      "\n"
      "Options:\n"
      "  --ticks=N          play N ticks (default: up to the log's last tick)\n"
      "  --spacing=S        samples between two writes of one tick (default 2)\n"
      "  --wav              write a WAV file instead of raw samples\n"
      "  --reference        run the chip's plain frame-by-frame path (the same samples,\n"
      "                     slowly)\n"
      "  --help             this text\n"
      "  -V, --version      the version\n"
      "\n"
      "Exit status:\n"
      "  0                  done\n"
      "  1                  LOG could not be read or OUT written\n"
      "  2                  the command line was not understood, or LOG has a malformed line\n",
      name.c_str());
  return std::fflush(stdout) == 0 ? 0 : kExitIo;
}

// The build names the version of the player it is part of; built on its own it has none.
int Version(const std::string& name) {
  const std::string_view version = OPL_PROJECT_VERSION;
  if (version.empty()) {
    std::printf("%s (built on its own: no version)\n", name.c_str());
  } else {
    std::printf("%s %s\n", name.c_str(), OPL_PROJECT_VERSION);
  }
  return std::fflush(stdout) == 0 ? 0 : kExitIo;
}

bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

void PutLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WavHeader(size_t samples) {
  constexpr uint32_t kChannels = 1;
  constexpr uint32_t kBitsPerSample = 16;
  constexpr uint32_t kBlockAlign = kChannels * kBitsPerSample / 8;
  const uint32_t data_bytes = static_cast<uint32_t>(samples * kBlockAlign);
  std::string h;
  h += "RIFF";
  PutLe(h, 36 + data_bytes, 4);
  h += "WAVEfmt ";
  PutLe(h, 16, 4);  // fmt chunk size
  PutLe(h, 1, 2);   // PCM
  PutLe(h, kChannels, 2);
  PutLe(h, opl::kNativeRateHz, 4);
  PutLe(h, opl::kNativeRateHz * kBlockAlign, 4);  // bytes per second
  PutLe(h, kBlockAlign, 2);
  PutLe(h, kBitsPerSample, 2);
  h += "data";
  PutLe(h, data_bytes, 4);
  return h;
}

// Output goes out in chunks of this many samples, copied as they are on a little-endian host and
// packed byte by byte elsewhere (appending single bytes to a string was most of a quiet
// render's cost).
constexpr size_t kSamplesPerChunk = 16384;

size_t PackLittleEndian(const int16_t* samples, size_t n, unsigned char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, samples, 2 * n);
    return 2 * n;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    out[2 * i] = static_cast<unsigned char>(v & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return 2 * n;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t ticks = 0;
  bool ticks_given = false;
  uint64_t spacing = 2;
  bool wav = false;
  opl::RunPath path = opl::RunPath::kFast;
  std::vector<std::string> paths;
  const std::string name = NameOf(argc > 0 ? argv[0] : nullptr);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Help(name);
    if (arg == "--version" || arg == "-V") return Version(name);
    if (arg.rfind("--ticks=", 0) == 0) {
      if (!ParseUnsigned(arg.substr(8), opl::kMaxLogTick, ticks)) return Usage(name, "bad --ticks");
      ticks_given = true;
    } else if (arg.rfind("--spacing=", 0) == 0) {
      if (!ParseUnsigned(arg.substr(10), 1u << 20, spacing) || spacing == 0) {
        return Usage(name, "bad --spacing (1 or more samples)");
      }
    } else if (arg == "--wav") {
      wav = true;
    } else if (arg == "--reference") {
      path = opl::RunPath::kReference;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage(name, "unknown option " + Printable(arg));
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return Usage(name, "expected LOG and OUT");

  errno = 0;
  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(),
                 Failure(paths[0], errno, "cannot open").c_str());
    return kExitIo;
  }
  std::stringstream text;
  text << in.rdbuf();
  const opl::RegisterLog log = opl::ParseRegisterLog(text.str());
  if (!log.ok) {
    std::fprintf(stderr, "%s: %s:%zu: malformed line: %s\n", name.c_str(),
                 Printable(paths[0]).c_str(), log.error_line, log.error.c_str());
    return kExitUsage;
  }
  if (!ticks_given) ticks = log.LastTick();

  const std::vector<int16_t> pcm = opl::RenderRegisterLog(log.writes, static_cast<uint32_t>(ticks),
                                                          static_cast<unsigned>(spacing), path);

  const bool to_stdout = paths[1] == "-";
  errno = 0;
  std::FILE* f = to_stdout ? stdout : std::fopen(paths[1].c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(),
                 Failure(paths[1], errno, "cannot open").c_str());
    return kExitIo;
  }
  std::vector<unsigned char> chunk(2 * kSamplesPerChunk);
  bool written = true;
  if (wav) {
    const std::string header = WavHeader(pcm.size());
    written = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  }
  for (size_t at = 0; written && at < pcm.size(); at += kSamplesPerChunk) {
    const size_t n = std::min(kSamplesPerChunk, pcm.size() - at);
    const size_t bytes = PackLittleEndian(pcm.data() + at, n, chunk.data());
    written = std::fwrite(chunk.data(), 1, bytes, f) == bytes;
  }
  // The first failure's reason: closing after a failed write may set errno again.
  int reason = written ? 0 : errno;
  errno = 0;
  const bool closed = to_stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
  if (reason == 0) reason = errno;
  if (!written || !closed) {
    std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(),
                 Failure(paths[1], reason, "write error").c_str());
    return kExitIo;
  }
  return 0;
}
