#pragma once
// Where rendered audio goes: the native samples in blocks, into a sound file that a host's
// writer makes. The render logic opens the file through a SoundSinkOpener it is given, so it
// never knows which library writes it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/sound_formats.h"

namespace pc {

struct SoundFileTarget {
  int fd = -1;        // an open file (see pc::OutputFile), still owned by it; -1: stdout
  std::string title;  // the title tag; empty for none
  FileFormat format = kPipeFormat;  // one whose SoundContent is kSamples
  std::optional<uint32_t> rate;     // nullopt: native samples unchanged
  uint32_t channels = 1;
  uint64_t nativeSamples = 0;  // the whole length, known before the first sample
};

// The frames a file at `rate` holds for that many native samples (nullopt: native).
uint64_t FramesAtRate(uint64_t nativeSamples, std::optional<uint32_t> rate);

// Takes native mono samples in blocks and writes the file.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual bool Write(const int16_t* samples, size_t count) = 0;
  // Flushes the resampler, writes the rest and closes; false with the reason in error.
  virtual bool Finish(std::string& error) = 0;
  // Frames the file holds at the end.
  virtual uint64_t OutputFrames() const = 0;
};

// nullptr with the reason in error when the file cannot be created.
using SoundSinkOpener =
    std::function<std::unique_ptr<SoundSink>(const SoundFileTarget& target, std::string& error)>;

}  // namespace pc
