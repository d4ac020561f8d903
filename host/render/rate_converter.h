#pragma once
// The chip's native samples at an output rate, for a length known before the first sample:
// exactly Frames() output samples for nativeSamples input ones, whatever the resampler's
// rounding (its tail is flushed, then silence fills up to the length). Used by the sound-file
// writers and by libquavertone, so a file and the library give the same samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

class RateConverter {
 public:
  // rate nullopt or the native rate: the samples unchanged. nullptr with the reason in error
  // when the resampler cannot be made.
  static std::unique_ptr<RateConverter> Open(std::optional<uint32_t> rate, uint64_t nativeSamples,
                                             std::string& error);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  uint64_t Frames() const { return frames_; }
  // Appends to out what count native samples give (never beyond Frames() in all).
  void Push(const int16_t* native, size_t count, std::vector<int16_t>& out);
  // Appends the rest after the last native sample: the resampler's tail, then silence.
  void Finish(std::vector<int16_t>& out);

 private:
  class Resampler;
  RateConverter(std::unique_ptr<Resampler> resampler, uint64_t frames);
  void Append(const int16_t* samples, size_t count, std::vector<int16_t>& out);

  std::unique_ptr<Resampler> resampler_;  // nullptr: native samples
  uint64_t frames_;
  uint64_t given_ = 0;
  std::vector<int16_t> made_;
};

}  // namespace host
