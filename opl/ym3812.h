// Yamaha YM3812 (OPL2) emulator, exact to the die at the frame level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace opl {

// The AdLib card's crystal, 3,579,545 Hz, is the chip's master clock; a sample takes 72 of its
// clocks (49,715.9 Hz, rounded).
inline constexpr uint32_t kMasterClockHz = 3579545;
inline constexpr uint32_t kClocksPerSample = 72;
inline constexpr uint32_t kNativeRateHz =
    (kMasterClockHz + kClocksPerSample / 2) / kClocksPerSample;
static_assert(kNativeRateHz == 49716);

namespace detail {
class Chip;
}

// How the chip runs its frames. Both give the same samples, always.
// - kReference: every frame runs slot by slot in the chip's own order, every operator every
//   frame; plain and slow, the measure of the other.
// - kFast: blocks of frames between events, operator by operator, skipping what cannot change
//   the output (see opl/README.md); it falls back to the reference way for frames it does not
//   cover.
enum class RunPath : uint8_t { kFast, kReference };

// One YM3812 as it sits on an AdLib card. Writes go through the card's bus, which takes
// `writeSpacingSamples` samples per write; the chip keeps them in a queue stamped with chip time.
//
// Writes issued before the first Render call after construction or Reset form the start-up
// preamble: the chip is held in reset for 4 samples, runs 1 sample idle, then takes each preamble
// write followed by 2 samples of unheard output. Sample 0 is the first sample after the last one.
// Render(nullptr, 0) closes the preamble without producing audio, so that the writes issued next
// are due at sample 0.
//
// Not thread-safe: Render, Write and ReadStatus are called from one thread at a time.
class Ym3812 {
 public:
  // The writes the queue holds before its first growth.
  static constexpr size_t kWriteQueueStartCapacity = 4096;

  explicit Ym3812(unsigned writeSpacingSamples = 2, RunPath path = RunPath::kFast);
  ~Ym3812();
  Ym3812(const Ym3812&) = delete;
  Ym3812& operator=(const Ym3812&) = delete;
  Ym3812(Ym3812&&) noexcept;
  Ym3812& operator=(Ym3812&&) noexcept;

  // Back to the fresh power-on state, as if just constructed (queued writes are dropped).
  void Reset();
  // A register write issued now, i.e. before the next sample to be rendered. It goes in when the
  // bus is free: at the next sample, or `writeSpacingSamples` after the write before it. The
  // queue grows as needed (in Write, never while rendering); its start capacity
  // (kWriteQueueStartCapacity) holds dozens of replay ticks.
  void Write(uint8_t reg, uint8_t value);
  // The status register after the samples rendered so far and the writes that went in by then.
  // Bits 7-5: IRQ (either unmasked flag), timer 1 flag, timer 2 flag; bits 4-0 read 0.
  uint8_t ReadStatus();
  // Produces the next n samples, signed 16-bit mono at kNativeRateHz.
  void Render(int16_t* out, size_t n);
  // Samples rendered since construction or Reset.
  uint64_t SamplesRendered() const;
  // Writes issued but not gone in yet.
  size_t PendingWrites() const;
  unsigned WriteSpacingSamples() const { return spacing_samples_; }
  RunPath Path() const { return path_; }

 private:
  unsigned spacing_samples_;
  RunPath path_;
  std::unique_ptr<detail::Chip> chip_;
};

}  // namespace opl
