#pragma once
// The output formats: one row each, read by everything that names, checks, opens or writes a
// sound file (the option parser, --help and its completion, the refusals, the render, the
// writers in host/render). Adding a format is a row here and a writer in host/render.
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

enum class FileFormat { kWav, kFlac, kOgg, kVgm };

// What a file holds, and so who writes it.
enum class SoundContent {
  kSamples,         // audio: through the host's SoundSinkOpener (pc/sound_sink.h)
  kRegisterWrites,  // the chip's register writes, timed: made by the render logic itself
};

struct SoundFormat {
  FileFormat format;
  const char* name;       // --format's value, and the extension without its dot
  const char* extension;  // what the render writes; any case is read as this format
  const char* typeName;   // in messages: "x.flac names a FLAC file"
  const char* longName;   // in the writer's messages: "OGG Vorbis takes rates up to ..."
  bool streams;           // can be written to a pipe (no seek back to fix a header)
  uint32_t mostRateHz;    // the writer's highest rate; 0: no limit of its own
  bool tags;              // the title and software tags go in through the writer
  SoundContent content;
};

// In the order of FileFormat.
inline constexpr SoundFormat kSoundFormats[] = {
    {FileFormat::kWav, "wav", ".wav", "WAV", "WAV", true, 0, true, SoundContent::kSamples},
    {FileFormat::kFlac, "flac", ".flac", "FLAC", "FLAC", false, 0, true, SoundContent::kSamples},
    {FileFormat::kOgg, "ogg", ".ogg", "OGG", "OGG Vorbis", false, 200000, true,
     SoundContent::kSamples},
    {FileFormat::kVgm, "vgm", ".vgm", "VGM", "VGM", true, 0, false, SoundContent::kRegisterWrites},
};

inline constexpr FileFormat kDefaultFormat = FileFormat::kFlac;  // --format's default
inline constexpr FileFormat kPipeFormat = FileFormat::kWav;      // --render=- without --format

const SoundFormat& FormatRow(FileFormat format);
// By --format's value or a path's extension (any case); nullopt for any other.
std::optional<FileFormat> FormatForName(const std::string& name);
std::optional<FileFormat> FormatForPath(const std::string& path);
// "wav, flac, ogg or vgm" and ".wav, .flac, .ogg or .vgm", for help and messages.
std::string FormatNames();
std::string FormatExtensions();
// The formats that stream to a pipe, by name ("wav or vgm") and by type name ("WAV or VGM").
std::string StreamingNames();
std::string StreamingTypeNames();

}  // namespace pc
