#pragma once
// Audio files: the native samples, resampled when asked, written through libsndfile (or as a
// WAV stream on stdout). WAV data over 4 GiB is written as RF64. Files carry the title and
// software tags.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace render {

enum class FileFormat { kWav, kFlac, kOgg };

// By the extension (.wav, .flac, .ogg, any case); nullopt for any other.
std::optional<FileFormat> FormatForPath(const std::string& path);
std::optional<FileFormat> FormatForName(const std::string& name);  // "wav", "flac", "ogg"
const char* Extension(FileFormat format);                          // ".wav", ...

struct SoundFileSpec {
  int fd = -1;        // an open file (see pc::OutputFile); -1: WAV on stdout
  std::string title;  // the title tag; empty for none
  FileFormat format = FileFormat::kWav;
  std::optional<uint32_t> rate;  // nullopt: native samples unchanged
  uint32_t channels = 1;
  uint64_t nativeSamples = 0;  // the whole length, known before the first sample
};

// Takes native mono samples in blocks and writes the file.
class SoundFileWriter {
 public:
  virtual ~SoundFileWriter() = default;
  // nullptr with the reason in error when the file cannot be created.
  static std::unique_ptr<SoundFileWriter> Open(const SoundFileSpec& target, std::string& error);
  virtual bool Write(const int16_t* samples, size_t count) = 0;
  // Flushes the resampler, writes the rest and closes; false with the reason in error.
  virtual bool Finish(std::string& error) = 0;
  // Frames the file holds at the end.
  virtual uint64_t OutputFrames() const = 0;
};

}  // namespace render
