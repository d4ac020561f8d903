#include "host/render/sound_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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
  ~SndfileSink() override {
    if (file_) sf_close(file_);
  }
  bool Write(const int16_t* interleaved, size_t frames) override {
    errno = 0;
    if (sf_writef_short(file_, interleaved, static_cast<sf_count_t>(frames)) ==
        static_cast<sf_count_t>(frames)) {
      return true;
    }
    if (errno_ == 0) errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  bool Close(std::string& error) override {
    errno = 0;
    const int result = sf_close(file_);
    file_ = nullptr;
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

// Streaming resampler from the chip's rate to the file's, 16-bit in and out.
class Resampler {
 public:
  Resampler(uint32_t rate, std::string& error) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same song always gives the same file
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t failure = nullptr;
    soxr_ = soxr_create(pc::kSampleRateHz, rate, 1, &failure, &io, &quality, nullptr);
    if (failure) error = failure;
  }
  ~Resampler() {
    if (soxr_) soxr_delete(soxr_);
  }
  bool Ok() const { return soxr_ != nullptr; }
  // The output for the input; (nullptr, 0) flushes the resampler's tail.
  void Process(const int16_t* in, size_t n, std::vector<int16_t>& out) {
    out.clear();
    std::array<int16_t, 8192> chunk{};
    for (;;) {
      size_t used = 0, made = 0;
      soxr_process(soxr_, in, n, &used, chunk.data(), chunk.size(), &made);
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(made));
      if (in == nullptr) {
        if (made == 0) return;
        continue;
      }
      in += used;
      n -= used;
      if (n == 0 && made < chunk.size()) return;
    }
  }

 private:
  soxr_t soxr_ = nullptr;
};

class PipelineWriter final : public pc::SoundSink {
 public:
  PipelineWriter(std::unique_ptr<FrameSink> sink, std::unique_ptr<Resampler> resampler,
                 uint32_t channels, uint64_t frames)
      : sink_(std::move(sink)),
        resampler_(std::move(resampler)),
        channels_(channels),
        expected_(frames) {}

  bool Write(const int16_t* samples, size_t count) override {
    if (!resampler_) return Emit(samples, count);
    resampler_->Process(samples, count, resampled_);
    return Emit(resampled_.data(), resampled_.size());
  }
  bool Finish(std::string& error) override {
    bool ok = ok_;
    if (resampler_) {
      resampler_->Process(nullptr, 0, resampled_);
      ok = Emit(resampled_.data(), resampled_.size());
    }
    // The file holds exactly the length asked for, whatever the resampler's rounding.
    std::vector<int16_t> silence(4096, 0);
    while (ok && written_ < expected_) {
      ok = Emit(silence.data(),
                static_cast<size_t>(std::min<uint64_t>(expected_ - written_, silence.size())));
    }
    const bool closed = sink_->Close(error);
    if (!ok && error.empty()) error = "write failed";
    return closed && ok;
  }
  uint64_t OutputFrames() const override { return written_; }

 private:
  bool Emit(const int16_t* mono, size_t count) {
    count = static_cast<size_t>(std::min<uint64_t>(count, expected_ - written_));
    if (count == 0) return ok_;
    const int16_t* frames = mono;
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
  std::unique_ptr<Resampler> resampler_;
  uint32_t channels_;
  uint64_t expected_;
  uint64_t written_ = 0;
  bool ok_ = true;
  std::vector<int16_t> resampled_;
  std::vector<int16_t> interleaved_;
};

}  // namespace

std::unique_ptr<pc::SoundSink> OpenSoundFile(const SoundFileTarget& target, std::string& error) {
  if (target.channels < 1 || target.channels > 2) {
    error = "1 or 2 channels";
    return nullptr;
  }
  const uint32_t rate = target.rate.value_or(pc::kSampleRateHz);
  std::unique_ptr<Resampler> resampler;
  uint64_t frames = target.nativeSamples;
  if (target.rate && *target.rate != pc::kSampleRateHz) {
    resampler = std::make_unique<Resampler>(*target.rate, error);
    if (!resampler->Ok()) return nullptr;
    frames = static_cast<uint64_t>(
        std::llround(static_cast<double>(target.nativeSamples) * *target.rate / pc::kSampleRateHz));
  }
  errno = 0;
  std::unique_ptr<FrameSink> sink = OpenSink(target, rate, frames, error);
  if (!sink) return nullptr;
  return std::make_unique<PipelineWriter>(std::move(sink), std::move(resampler), target.channels,
                                          frames);
}

}  // namespace host
