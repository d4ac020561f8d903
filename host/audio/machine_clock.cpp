#include "host/audio/machine_clock.h"

#include <algorithm>

namespace host {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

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
  // Keep the ring, after this wake's rendering, between what the device can take before the
  // next wake (a tick's worth, plus a whole buffer when it takes one just before that wake,
  // plus the margin) and that plus another buffer and margin (the ring's level swings by a
  // buffer as the device takes its buffers: room to follow the wall clock meanwhile). A device
  // whose crystal runs a little fast or slow meets a bound, and the machine then follows it.
  const uint64_t made = machine_.Now();
  const uint64_t held = ring_->Written() - ring_->ReadCount();
  const uint64_t least = kTickSamples + bufferSamples_ + kMarginSamples;
  const uint64_t most = least + bufferSamples_ + kMarginSamples;
  const uint64_t wanted = std::clamp(held + (wallDue - made), least, std::max(most, held));
  const uint64_t due = made + (wanted - std::min(wanted, held));
  if (due != wallDue) {
    anchorTime_ = now;
    anchorSample_ = static_cast<int64_t>(due);
  }
  return due;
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
