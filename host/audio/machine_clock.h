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
// With a ring the machine still keeps to the wall clock alone: when a device is attached a lead
// of one device buffer, one tick and a margin is rendered at once, and from then on the machine
// stays that far ahead of the wall clock. The device's own clock is followed where the sound
// leaves the machine (the resampler's ratio, see ratio_follower.h), never by the machine's pace,
// so the tempo is the wall clock's whatever the device. The ring keeps the lead until the
// device starts, and what a device that takes too little leaves in it is bounded: past two
// ticks above the lead the clock drops what it renders (counted), so a key's effect is still
// heard after about a buffer, two ticks and a margin.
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
  static constexpr uint64_t kTickSamples =
      pc::kPitCountsPerInterrupt * pc::kSampleRateHz / pc::kPitInputHz + 1;  // one tick, rounded up
  // What the ring holds right after the device has taken a buffer, once the lead is rendered:
  // enough until the clock's next wake has rendered, and a margin for a late one.
  static constexpr uint64_t kAfterDeviceTook = kTickSamples + kMarginSamples;
  // Once the device plays, the ring holds at most this many ticks above the lead: room for the
  // wait for the device's start, which the resampler keeps, and for late callbacks.
  static constexpr uint64_t kSlackTicks = 2;

  // Starts the thread: the machine runs from its current sample at the wall clock's pace.
  explicit MachineClock(pc::Machine& machine);
  ~MachineClock();  // stops and joins the thread; the machine stays where it is
  MachineClock(const MachineClock&) = delete;
  MachineClock& operator=(const MachineClock&) = delete;

  // From now on the samples go to the ring; a device buffer, one tick and the margin are
  // rendered at once, so a device that starts right after finds its first buffer. nullptr: the
  // samples are dropped again (the device went away). The ring must outlive its attachment.
  void Attach(SampleRing* ring, uint64_t deviceBufferSamples);

  // The native samples that the wall clock has made due since the machine was last brought up
  // to it: with the ring's fill, what the device has ahead of it, free of the steps in which
  // the clock renders (once a tick). For the device's callback; lock-free.
  uint64_t Unrendered(Clock::time_point now) const;

  // For measurements: wakes of the clock's thread, and samples dropped because the ring held
  // all it may once the device had started (it took less than the wall clock gives).
  uint64_t Wakes() const { return wakes_.load(std::memory_order_relaxed); }
  uint64_t DroppedSamples() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Run();
  // The machine lock is held for these.
  uint64_t DueAt(Clock::time_point t) const;
  Clock::time_point TimeOf(uint64_t sample) const;
  uint64_t Due(Clock::time_point now) const;      // where the machine is to be now
  void RunTo(Clock::time_point now, bool ticks);  // up to Due(now), dropping what won't fit
  void CatchUp();

  pc::Machine& machine_;
  Clock::time_point anchorTime_;
  int64_t anchorSample_ = 0;  // the sample due at anchorTime_
  SampleRing* ring_ = nullptr;
  uint64_t lead_ = 0;  // what the ring holds when the device starts
  // Steady clock: when the machine was last brought up to the wall clock (and its lead).
  std::atomic<int64_t> renderedAtNs_{0};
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
