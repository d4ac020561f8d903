#pragma once
// A fixed ring of native samples between one producer (whoever holds the machine lock) and one
// consumer (the sound device's callback). Lock-free and allocation-free after construction: each
// side owns one counter and only reads the other's, with acquire/release ordering on the
// counters so the samples themselves need no atomics.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SampleRing {
 public:
  // Holds at least minCapacity samples (rounded up to a power of two, so indices wrap by mask).
  explicit SampleRing(size_t minCapacity) : samples_(RoundUp(minCapacity)) {}
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  size_t Capacity() const { return samples_.size(); }

  // ---- Producer side ----------------------------------------------------------------------
  // Room for this many more samples.
  size_t Free() const {
    return Capacity() - static_cast<size_t>(written_.load(std::memory_order_relaxed) -
                                            read_.load(std::memory_order_acquire));
  }
  // Appends up to n samples; returns how many fitted.
  size_t Write(const int16_t* in, size_t n) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    n = std::min(n, Free());
    CopyIn(w, in, n);
    written_.store(w + n, std::memory_order_release);
    return n;
  }

  // ---- Consumer side ----------------------------------------------------------------------
  // Samples waiting to be read.
  size_t Available() const {
    return static_cast<size_t>(written_.load(std::memory_order_acquire) -
                               read_.load(std::memory_order_relaxed));
  }
  // Takes up to n samples; returns how many there were.
  size_t Read(int16_t* out, size_t n) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    n = std::min(n, Available());
    CopyOut(r, out, n);
    read_.store(r + n, std::memory_order_release);
    return n;
  }

  // ---- Either side --------------------------------------------------------------------------
  // Samples ever written and ever read: a reader of the other side's counter sees a value
  // that is at most out of date, never ahead.
  uint64_t Written() const { return written_.load(std::memory_order_acquire); }
  uint64_t ReadCount() const { return read_.load(std::memory_order_acquire); }

 private:
  static size_t RoundUp(size_t n) {
    size_t power = 64;
    while (power < n) power *= 2;
    return power;
  }
  void CopyIn(uint64_t at, const int16_t* in, size_t n) {
    const size_t start = static_cast<size_t>(at) & (Capacity() - 1);
    const size_t first = std::min(n, Capacity() - start);
    std::copy_n(in, first, samples_.begin() + static_cast<ptrdiff_t>(start));
    std::copy_n(in + first, n - first, samples_.begin());
  }
  void CopyOut(uint64_t at, int16_t* out, size_t n) const {
    const size_t start = static_cast<size_t>(at) & (Capacity() - 1);
    const size_t first = std::min(n, Capacity() - start);
    std::copy_n(samples_.begin() + static_cast<ptrdiff_t>(start), first, out);
    std::copy_n(samples_.begin(), n - first, out + first);
  }

  std::vector<int16_t> samples_;
  // Each counter has one writer; apart on their own cache lines so the sides do not contend.
  alignas(64) std::atomic<uint64_t> written_{0};
  alignas(64) std::atomic<uint64_t> read_{0};
};

}  // namespace host
