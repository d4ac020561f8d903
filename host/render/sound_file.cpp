#include "host/render/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/render/rate_converter.h"
#include "pc/machine.h"
#include "pc/output_file.h"

namespace host {

namespace {

using pc::FileFormat;
using pc::SoundFileTarget;

// A RIFF size field is 32 bits: room for the header and the tags is left below 4 GiB.
constexpr uint64_t kLargestWavData = 0xFFFFFFFFull - 0x10000;

// Where the frames go: a libsndfile file, or a stream on stdout whose length is written up front.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Write(const int16_t* interleaved, size_t frames) = 0;
  virtual bool Close(std::string& error) = 0;
};

// libsndfile reports a failed write() only as a short count; errno still holds the reason.
class SndfileSink final : public FrameSink {
 public:
  explicit SndfileSink(SNDFILE* file) : file_(file) {}
  // Closes the file only when Close was not called, for instance when the writer is dropped early.
  ~SndfileSink() override {
    if (file_) sf_close(file_);
  }
  bool Write(const int16_t* interleaved, size_t frames) override {
    errno = 0;
    if (sf_writef_short(file_, interleaved, static_cast<sf_count_t>(frames)) ==
        static_cast<sf_count_t>(frames)) {
      return true;
    }
    // Keeps the reason of the first failure; later ones are often mere consequences. EIO stands in
    // when errno gives none, so the failure is still remembered.
    if (errno_ == 0) errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  bool Close(std::string& error) override {
    errno = 0;
    const int result = sf_close(file_);
    // Cleared so that the destructor does not close the file a second time.
    file_ = nullptr;
    // Closing can fail too, as remaining data and the final header are written then. An earlier
    // write error takes precedence.
    if (errno_ == 0 && result != 0) errno_ = errno;
    if (errno_ != 0) {
      error = std::strerror(errno_);
    } else if (result != 0) {
      error = sf_error_number(result);
    }
    return errno_ == 0 && result == 0;
  }

 private:
  SNDFILE* file_;
  int errno_ = 0;
};

// Lowest byte first, whatever the host's byte order: 49716 (C234h) in two bytes is 34h C2h.
void PutLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A pipe cannot be rewound to fix a header afterwards, so the header holds the final length.
// Data over 4 GiB takes the RF64 form: the 32-bit sizes say FFFFFFFFh and a "ds64" chunk holds
// the 64-bit ones.
std::vector<uint8_t> WavStreamHeader(uint32_t rate, uint32_t channels, uint64_t frames) {
  const uint32_t blockAlign = channels * 2;
  const uint64_t dataBytes = frames * blockAlign;
  const bool rf64 = dataBytes > kLargestWavData;
  constexpr uint32_t kDs64Bytes = 28;
  std::vector<uint8_t> header;
  PutTag(header, rf64 ? "RF64" : "RIFF");
  const uint64_t riffBytes = 36 + (rf64 ? 8 + kDs64Bytes : 0) + dataBytes;
  PutLittleEndian(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffBytes), 4);
  PutTag(header, "WAVE");
  if (rf64) {
    PutTag(header, "ds64");
    PutLittleEndian(header, kDs64Bytes, 4);
    PutLittleEndian(header, static_cast<uint32_t>(riffBytes), 4);
    PutLittleEndian(header, static_cast<uint32_t>(riffBytes >> 32), 4);
    PutLittleEndian(header, static_cast<uint32_t>(dataBytes), 4);
    PutLittleEndian(header, static_cast<uint32_t>(dataBytes >> 32), 4);
    PutLittleEndian(header, static_cast<uint32_t>(frames), 4);
    PutLittleEndian(header, static_cast<uint32_t>(frames >> 32), 4);
    PutLittleEndian(header, 0, 4);  // no table of other chunk sizes
  }
  PutTag(header, "fmt ");
  PutLittleEndian(header, 16, 4);  // fmt chunk size
  PutLittleEndian(header, 1, 2);   // PCM
  PutLittleEndian(header, channels, 2);
  PutLittleEndian(header, rate, 4);
  PutLittleEndian(header, rate * blockAlign, 4);
  PutLittleEndian(header, blockAlign, 2);
  PutLittleEndian(header, 16, 2);
  PutTag(header, "data");
  PutLittleEndian(header, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes), 4);
  return header;
}

// The writers, one case per format that holds samples. What goes on a pipe ahead of the
// samples, for the formats that stream.
std::vector<uint8_t> StreamHeader(FileFormat format, uint32_t rate, uint32_t channels,
                                  uint64_t frames) {
  switch (format) {
    case FileFormat::kWav:
      return WavStreamHeader(rate, channels, frames);
    case FileFormat::kFlac:
    case FileFormat::kOgg:
    case FileFormat::kVgm:
      break;  // not streamed
  }
  return {};
}

// How libsndfile writes the format into a file; 0 for one it does not write.
int SndfileFormat(FileFormat format, uint32_t channels, uint64_t frames) {
  switch (format) {
    case FileFormat::kWav:
      return (frames * channels * 2 > kLargestWavData ? SF_FORMAT_RF64 : SF_FORMAT_WAV) |
             SF_FORMAT_PCM_16;
    case FileFormat::kFlac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case FileFormat::kOgg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case FileFormat::kVgm:
      break;  // register writes: the render logic writes them
  }
  return 0;
}

// Little-endian 16-bit samples on stdout after the format's header.
class StdoutSink final : public FrameSink {
 public:
  StdoutSink(const std::vector<uint8_t>& header, uint32_t channels) : channels_(channels) {
    ok_ = std::fwrite(header.data(), 1, header.size(), stdout) == header.size();
    if (!ok_) errno_ = errno;
  }
  bool Write(const int16_t* interleaved, size_t frames) override {
    bytes_.clear();
    for (size_t i = 0; i < frames * channels_; ++i) {
      PutLittleEndian(bytes_, static_cast<uint16_t>(interleaved[i]), 2);
    }
    if (ok_ && std::fwrite(bytes_.data(), 1, bytes_.size(), stdout) != bytes_.size()) {
      ok_ = false;
      errno_ = errno;
    }
    return ok_;
  }
  bool Close(std::string& error) override {
    if (ok_ && std::fflush(stdout) != 0) {
      ok_ = false;
      errno_ = errno;
    }
    if (!ok_) error = std::strerror(errno_);
    return ok_;
  }

 private:
  bool ok_ = true;
  int errno_ = 0;
  uint32_t channels_ = 1;
  std::vector<uint8_t> bytes_;
};

std::unique_ptr<FrameSink> OpenSink(const SoundFileTarget& target, uint32_t rate, uint64_t frames,
                                    std::string& error) {
  const pc::SoundFormat& row = pc::FormatRow(target.format);
  if (row.content != pc::SoundContent::kSamples) {
    error = std::string(row.typeName) + " holds register writes, not samples";
    return nullptr;
  }
  // The encoder has set-ups only up to its rate; above it the first write would fail with no
  // reason that named the cause.
  if (row.mostRateHz != 0 && rate > row.mostRateHz) {
    error =
        std::string(row.longName) + " takes rates up to " + std::to_string(row.mostRateHz) + " Hz";
    return nullptr;
  }
  if (target.fd < 0) {
    return std::make_unique<StdoutSink>(StreamHeader(target.format, rate, target.channels, frames),
                                        target.channels);
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = static_cast<int>(target.channels);
  info.format = SndfileFormat(target.format, target.channels, frames);
  if (!sf_format_check(&info)) {
    error = "this libsndfile cannot write that format";
    return nullptr;
  }
  SNDFILE* file = sf_open_fd(target.fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    error = errno != 0 ? std::strerror(errno) : sf_strerror(nullptr);
    return nullptr;
  }
  if (row.tags) {
    if (!target.title.empty()) sf_set_string(file, SF_STR_TITLE, target.title.c_str());
    sf_set_string(file, SF_STR_SOFTWARE, pc::kSoftwareTag);
  }
  return std::make_unique<SndfileSink>(file);
}

class PipelineWriter final : public pc::SoundSink {
 public:
  PipelineWriter(std::unique_ptr<FrameSink> sink, std::unique_ptr<RateConverter> converter,
                 uint32_t channels)
      : sink_(std::move(sink)), converter_(std::move(converter)), channels_(channels) {}

  bool Write(const int16_t* samples, size_t count) override {
    converted_.clear();
    converter_->Push(samples, count, converted_);
    return Emit(converted_);
  }
  bool Finish(std::string& error) override {
    // The file holds exactly the length asked for, whatever the resampler's rounding.
    bool ok = ok_;
    if (ok) {
      converted_.clear();
      converter_->Finish(converted_);
      ok = Emit(converted_);
    }
    const bool closed = sink_->Close(error);
    if (!ok && error.empty()) error = "write failed";
    return closed && ok;
  }
  uint64_t OutputFrames() const override { return written_; }

 private:
  bool Emit(const std::vector<int16_t>& mono) {
    const size_t count = mono.size();
    if (count == 0) return ok_;
    const int16_t* frames = mono.data();
    if (channels_ > 1) {
      interleaved_.resize(count * channels_);
      for (size_t i = 0; i < count; ++i) {
        std::fill_n(interleaved_.begin() + static_cast<std::ptrdiff_t>(i * channels_), channels_,
                    mono[i]);
      }
      frames = interleaved_.data();
    }
    ok_ = ok_ && sink_->Write(frames, count);
    written_ += count;
    return ok_;
  }

  std::unique_ptr<FrameSink> sink_;
  std::unique_ptr<RateConverter> converter_;
  uint32_t channels_;
  uint64_t written_ = 0;
  bool ok_ = true;
  std::vector<int16_t> converted_;
  std::vector<int16_t> interleaved_;
};

}  // namespace

std::unique_ptr<pc::SoundSink> OpenSoundFile(const SoundFileTarget& target, std::string& error) {
  if (target.channels < 1 || target.channels > 2) {
    error = "1 or 2 channels";
    return nullptr;
  }
  const uint32_t rate = target.rate.value_or(pc::kSampleRateHz);
  std::unique_ptr<RateConverter> converter =
      RateConverter::Open(target.rate, target.nativeSamples, error);
  if (!converter) return nullptr;
  errno = 0;
  std::unique_ptr<FrameSink> sink = OpenSink(target, rate, converter->Frames(), error);
  if (!sink) return nullptr;
  return std::make_unique<PipelineWriter>(std::move(sink), std::move(converter), target.channels);
}

}  // namespace host
