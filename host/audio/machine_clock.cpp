#include "host/audio/machine_clock.h"

#include <algorithm>

namespace host {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t Nanoseconds(MachineClock::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Set on the clock's own thread: a status read made by the tick there needs no catch-up (the
// thread is already running the machine) and must not start a second RunSamples inside it.
thread_local bool onClockThread = false;

}  // namespace

MachineClock::MachineClock(pc::Machine& machine) : machine_(machine) {
  {
    std::lock_guard guard(machine_.Lock());
    anchorTime_ = Clock::now();
    anchorSample_ = static_cast<int64_t>(machine_.Now());
  }
  machine_.SetTimeSync([this] { CatchUp(); });
  thread_ = std::thread([this] { Run(); });
}

MachineClock::~MachineClock() {
  {
    std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
  machine_.SetTimeSync(nullptr);
}

uint64_t MachineClock::DueAt(Clock::time_point t) const {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - anchorTime_).count();
  const int64_t rate = pc::kSampleRateHz;
  // Split so that the product cannot overflow however long the run.
  const int64_t due =
      anchorSample_ + ns / kNsPerSecond * rate + ns % kNsPerSecond * rate / kNsPerSecond;
  return static_cast<uint64_t>(std::max<int64_t>(due, 0));
}

MachineClock::Clock::time_point MachineClock::TimeOf(uint64_t sample) const {
  const int64_t ahead = static_cast<int64_t>(sample) - anchorSample_;
  const int64_t rate = pc::kSampleRateHz;
  // Rounded up, so that at the time returned the sample is due.
  const int64_t ns = ahead / rate * kNsPerSecond + (ahead % rate * kNsPerSecond + rate - 1) / rate;
  return anchorTime_ + std::chrono::nanoseconds(ns);
}

void MachineClock::Run() {
  onClockThread = true;
  std::unique_lock stop(stopLock_);
  while (!stopping_) {
    rewake_ = false;
    stop.unlock();
    Clock::time_point wake;
    {
      std::lock_guard guard(machine_.Lock());
      RunTo(Due(Clock::now()), true);
      // Just after the next tick's sample is due: that wake runs the tick.
      wake = TimeOf(pc::TimerTickSample(machine_.TimerTicks() + 1) + 1);
    }
    wakes_.fetch_add(1, std::memory_order_relaxed);
    stop.lock();
    stopSignal_.wait_until(stop, wake, [this] { return stopping_ || rewake_; });
  }
}

uint64_t MachineClock::Due(Clock::time_point now) {
  const uint64_t wallDue = std::max(DueAt(now), machine_.Now());
  if (!ring_) return wallDue;
  // What the device has yet to play: the ring, and what is left of the buffer it took last
  // (it plays that one over a buffer's length from the callback).
  const uint64_t made = machine_.Now();
  uint64_t unplayed = ring_->Written() - ring_->ReadCount();
  const int64_t tookNs = lastTookNs_.load(std::memory_order_acquire);
  if (tookNs != 0) {
    const int64_t sinceNs = Nanoseconds(now) - tookNs;
    const uint64_t played =
        static_cast<uint64_t>(std::max<int64_t>(sinceNs, 0)) * pc::kSampleRateHz / kNsPerSecond;
    unplayed += bufferSamples_ - std::min(played, bufferSamples_);
  }
  // After this wake's rendering the device must have enough until the wake after next has
  // rendered: its next buffer, a tick and the margin. The wall clock is followed within a
  // margin above that. A device whose crystal runs a little fast meets the lower bound, and
  // the machine runs ahead to follow it. Above the upper bound (a slow device, or one that has
  // not started yet) the machine only slows down, to 63/64 of the wall clock's pace: its time
  // never stops, as the program's waits (the card's detection) need it to pass.
  const uint64_t least = bufferSamples_ + kTickSamples + kMarginSamples;
  const uint64_t most = least + kMarginSamples;
  const uint64_t asked = wallDue - made;
  const uint64_t wanted = std::clamp(unplayed + asked, least, std::max(most, unplayed));
  const uint64_t slowest = asked - asked / kSlowestPaceDivisor;
  const uint64_t due = made + std::max(wanted - std::min(wanted, unplayed), slowest);
  if (due != wallDue) {
    anchorTime_ = now;
    anchorSample_ = static_cast<int64_t>(due);
  }
  return due;
}

void MachineClock::DeviceTook() {
  lastTookNs_.store(Nanoseconds(Clock::now()), std::memory_order_release);
}

void MachineClock::RunTo(uint64_t due, bool ticks) {
  while (machine_.Now() < due) {
    uint64_t limit = due;
    if (!ticks) limit = std::min(limit, pc::TimerTickSample(machine_.TimerTicks() + 1));
    const uint64_t now = machine_.Now();
    if (limit <= now) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - now, scratch_.size()));
    machine_.RunSamples(scratch_.data(), n);
    if (ring_) {
      const size_t put = ring_->Write(scratch_.data(), n);
      if (put < n) dropped_.fetch_add(n - put, std::memory_order_relaxed);
    }
  }
}

void MachineClock::CatchUp() {
  // The ticks stay on the clock's thread: the chip alone comes up to the wall clock, at most to
  // the next tick's sample.
  if (!onClockThread) RunTo(DueAt(Clock::now()), false);
}

void MachineClock::Attach(SampleRing* ring, uint64_t deviceBufferSamples) {
  {
    std::lock_guard guard(machine_.Lock());
    ring_ = ring;
    bufferSamples_ = deviceBufferSamples;
    lastTookNs_.store(0, std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    const uint64_t due = std::max(DueAt(now), machine_.Now());
    anchorTime_ = now;
    anchorSample_ = static_cast<int64_t>(due);
    if (ring_) {
      // The lead, rendered now: the device's first callbacks take a whole buffer at once.
      anchorSample_ += static_cast<int64_t>(deviceBufferSamples + kTickSamples + kMarginSamples);
      RunTo(static_cast<uint64_t>(anchorSample_), true);
    }
  }
  {
    std::lock_guard guard(stopLock_);
    rewake_ = true;
  }
  stopSignal_.notify_all();
}

}  // namespace host
