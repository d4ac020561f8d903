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
      RunTo(Clock::now(), true);
      // Just after the next tick's sample is due: that wake runs the tick.
      wake = TimeOf(pc::TimerTickSample(machine_.TimerTicks() + 1) + 1);
    }
    wakes_.fetch_add(1, std::memory_order_relaxed);
    stop.lock();
    stopSignal_.wait_until(stop, wake, [this] { return stopping_ || rewake_; });
  }
}

uint64_t MachineClock::Due(Clock::time_point now) const {
  return std::max(DueAt(now), machine_.Now());
}

uint64_t MachineClock::Unrendered(Clock::time_point now) const {
  const int64_t sinceNs = Nanoseconds(now) - renderedAtNs_.load(std::memory_order_acquire);
  return static_cast<uint64_t>(std::max<int64_t>(sinceNs, 0)) * pc::kSampleRateHz / kNsPerSecond;
}

void MachineClock::RunTo(Clock::time_point now, bool ticks) {
  const uint64_t due = Due(now);
  while (machine_.Now() < due) {
    uint64_t limit = due;
    if (!ticks) limit = std::min(limit, pc::TimerTickSample(machine_.TimerTicks() + 1));
    const uint64_t at = machine_.Now();
    if (limit <= at) return;  // the next tick is due: the clock's thread runs it and the rest
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - at, scratch_.size()));
    machine_.RunSamples(scratch_.data(), n);
    if (ring_) {
      // Until the device takes its first buffer the ring keeps the lead, and what does not fit
      // is the wait for the device to start, not sound that it failed to take.
      const bool started = ring_->ReadCount() > 0;
      const uint64_t most = started ? lead_ + kSlackTicks * kTickSamples : lead_;
      const size_t held = ring_->Capacity() - ring_->Free();
      const size_t room = most > held ? static_cast<size_t>(most - held) : 0;
      const size_t put = ring_->Write(scratch_.data(), std::min(n, room));
      if (put < n && started) dropped_.fetch_add(n - put, std::memory_order_relaxed);
    }
  }
  renderedAtNs_.store(Nanoseconds(now), std::memory_order_release);
}

void MachineClock::CatchUp() {
  // The ticks stay on the clock's thread: the chip alone comes up to the wall clock, at most to
  // the next tick's sample.
  if (!onClockThread) RunTo(Clock::now(), false);
}

void MachineClock::Attach(SampleRing* ring, uint64_t deviceBufferSamples) {
  {
    std::lock_guard guard(machine_.Lock());
    ring_ = ring;
    const Clock::time_point now = Clock::now();
    anchorTime_ = now;
    anchorSample_ = static_cast<int64_t>(Due(now));
    if (ring_) {
      // The lead, rendered now: the device's first callbacks take a whole buffer at once.
      lead_ = deviceBufferSamples + kAfterDeviceTook;
      anchorSample_ += static_cast<int64_t>(lead_);
      RunTo(now, true);
    }
  }
  {
    std::lock_guard guard(stopLock_);
    rewake_ = true;
  }
  stopSignal_.notify_all();
}

}  // namespace host
