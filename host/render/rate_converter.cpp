/*
 * Passes mono samples through soxr, or straight on when the rate is the native one, and holds the
 * total to a length fixed in Open. Push and Finish both deliver through Append, whose running
 * count tells Finish how much silence is due. Finish comes after the last Push, as it ends the
 * resampler's input.
 */
#include "host/render/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "pc/machine.h"
#include "pc/sound_sink.h"

namespace host {

// Streaming resampler from the chip's rate to the output's, 16-bit in and out.
class RateConverter::Resampler {
 public:
  Resampler(uint32_t rate, std::string& error) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same song always gives the same samples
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
      // While flushing, soxr is called until it makes nothing more.
      if (in == nullptr) {
        if (made == 0) return;
        continue;
      }
      in += used;
      n -= used;
      // A full chunk can mean that more output is waiting, so the loop goes round again even with
      // all input used.
      if (n == 0 && made < chunk.size()) return;
    }
  }

 private:
  soxr_t soxr_ = nullptr;
};

std::unique_ptr<RateConverter> RateConverter::Open(std::optional<uint32_t> rate,
                                                   uint64_t nativeSamples, std::string& error) {
  if (!rate || *rate == pc::kSampleRateHz) {
    return std::unique_ptr<RateConverter>(new RateConverter(nullptr, nativeSamples));
  }
  auto resampler = std::make_unique<Resampler>(*rate, error);
  if (!resampler->Ok()) return nullptr;
  return std::unique_ptr<RateConverter>(
      new RateConverter(std::move(resampler), pc::FramesAtRate(nativeSamples, rate)));
}

RateConverter::RateConverter(std::unique_ptr<Resampler> resampler, uint64_t frames)
    : resampler_(std::move(resampler)), frames_(frames) {}

// Defined here, where Resampler is a complete type, as unique_ptr needs to delete it.
RateConverter::~RateConverter() = default;

void RateConverter::Append(const int16_t* samples, size_t count, std::vector<int16_t>& out) {
  // The count never passes frames_, so the subtraction cannot wrap. With 100 frames in all and 95
  // given, 10 new samples are cut to 5.
  count = static_cast<size_t>(std::min<uint64_t>(count, frames_ - given_));
  out.insert(out.end(), samples, samples + count);
  given_ += count;
}

void RateConverter::Push(const int16_t* native, size_t count, std::vector<int16_t>& out) {
  if (!resampler_) return Append(native, count, out);
  resampler_->Process(native, count, made_);
  Append(made_.data(), made_.size(), out);
}

void RateConverter::Finish(std::vector<int16_t>& out) {
  if (resampler_) {
    resampler_->Process(nullptr, 0, made_);
    Append(made_.data(), made_.size(), out);
  }
  // Resizing appends zeros, the silence for what the resampler's rounding or a short input left
  // open.
  out.resize(out.size() + static_cast<size_t>(frames_ - given_), 0);
  given_ = frames_;
}

}  // namespace host
