#pragma once
// The machine's clock in live play: a thread of ours that advances the virtual PC (timer ticks,
// replay, chip) at the wall clock's pace and hands the samples to a SampleRing for the sound
// device, or drops them when there is none.
//
// It wakes once per timer tick (about 18 times a second), just after the tick's sample comes
// due, runs the machine up to the wall clock and sleeps again (never spins). Between wakes, a
// read of the card's status catches the chip up to the wall clock on the reading thread (see
// pc::Machine::SetTimeSync), so short waits see time pass too.
//
// With a ring the clock keeps the device fed and the latency short: at each wake, what the
// device has yet to play (the ring, and the rest of the buffer it took last, which it plays
// over a buffer's length) is brought to one device buffer, one tick and a margin, which lasts
// until the wake after next has rendered; within a margin above that the machine follows the
// wall clock. A device whose crystal runs a little fast or slow meets a bound, and the machine
// then follows the device (slowing down to 63/64 of the wall clock's pace at the most, so that
// its time never stops). A key's effect is thus heard after at most a buffer, a tick and
// two margins.
//
// Threads and owners: the clock's thread runs the machine; the rest of the clock's state (the
// wall-clock anchor, the ring pointer, the scratch buffer) is guarded by the machine lock, as
// the status-read catch-up runs on the reading thread under it. The ring's producer side is
// thus always whoever holds the machine lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/audio/sample_ring.h"
#include "pc/machine.h"

namespace host {

class MachineClock {
 public:
  using Clock = std::chrono::steady_clock;
  // Above the device's own buffer: room for a late callback or a late wake.
  static constexpr uint64_t kMarginSamples = pc::kSampleRateHz / 100;  // 10 ms
  // Held back by a device that takes less than the wall clock gives, the machine still runs
  // at 63/64 of the wall clock's pace (a device's crystal is off by far less than that).
  static constexpr uint64_t kSlowestPaceDivisor = 64;
  static constexpr uint64_t kTickSamples =
      pc::kPitCountsPerInterrupt * pc::kSampleRateHz / pc::kPitInputHz + 1;  // one tick, rounded up

  // Starts the thread: the machine runs from its current sample at the wall clock's pace.
  explicit MachineClock(pc::Machine& machine);
  ~MachineClock();  // stops and joins the thread; the machine stays where it is
  MachineClock(const MachineClock&) = delete;
  MachineClock& operator=(const MachineClock&) = delete;

  // From now on the samples go to the ring; a device buffer, one tick and the margin are
  // rendered at once, so a device that starts right after finds its first buffer. nullptr: the
  // samples are dropped again (the device went away). The ring must outlive its attachment.
  void Attach(SampleRing* ring, uint64_t deviceBufferSamples);

  // From the device, at each callback, after taking its buffer: when it took it. Lock-free.
  void DeviceTook();

  // For measurements: wakes of the clock's thread, and samples dropped because the ring was
  // full (the consumer stopped taking them).
  uint64_t Wakes() const { return wakes_.load(std::memory_order_relaxed); }
  uint64_t DroppedSamples() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Run();
  // The machine lock is held for these.
  uint64_t DueAt(Clock::time_point t) const;
  Clock::time_point TimeOf(uint64_t sample) const;
  uint64_t Due(Clock::time_point now);  // where the machine is to be now
  void RunTo(uint64_t due, bool ticks);
  void CatchUp();

  pc::Machine& machine_;
  Clock::time_point anchorTime_;
  int64_t anchorSample_ = 0;  // the sample due at anchorTime_
  SampleRing* ring_ = nullptr;
  uint64_t bufferSamples_ = 0;          // the device's buffer in native samples
  std::atomic<int64_t> lastTookNs_{0};  // steady clock; 0 before the device's first callback
  std::array<int16_t, 1024> scratch_{};

  std::atomic<uint64_t> wakes_{0};
  std::atomic<uint64_t> dropped_{0};

  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  bool rewake_ = false;  // attached or detached: the next wake is to be worked out again
  std::thread thread_;
};

}  // namespace host
