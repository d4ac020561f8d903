#include "pc/sound_sink.h"

#include <cctype>
#include <cmath>

#include "pc/machine.h"

namespace pc {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<FileFormat> FormatForName(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == "wav") return FileFormat::kWav;
  if (lower == "flac") return FileFormat::kFlac;
  if (lower == "ogg") return FileFormat::kOgg;
  if (lower == "vgm") return FileFormat::kVgm;
  return std::nullopt;
}

std::optional<FileFormat> FormatForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  return FormatForName(path.substr(dot + 1));
}

const char* Extension(FileFormat format) {
  switch (format) {
    case FileFormat::kWav:
      return ".wav";
    case FileFormat::kFlac:
      return ".flac";
    case FileFormat::kOgg:
      return ".ogg";
    case FileFormat::kVgm:
      break;
  }
  return ".vgm";
}

uint64_t FramesAtRate(uint64_t nativeSamples, std::optional<uint32_t> rate) {
  if (!rate || *rate == kSampleRateHz) return nativeSamples;
  return static_cast<uint64_t>(
      std::llround(static_cast<double>(nativeSamples) * *rate / kSampleRateHz));
}

}  // namespace pc
