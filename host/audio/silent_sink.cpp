/*
 * Runs the machine on its own thread at the wall clock's pace and discards the samples, until the
 * destructor sets the stop flag, wakes the thread and joins it.
 */
#include "host/audio/silent_sink.h"

#include <algorithm>

namespace host {

SilentSink::SilentSink(pc::Machine& machine) : machine_(machine), thread_([this] { Run(); }) {}

SilentSink::~SilentSink() {
  {
    std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
}

void SilentSink::Run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const uint64_t startSample = machine_.Now();
  Clock::time_point wake = start;
  std::unique_lock lock(stopLock_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    const uint64_t ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
    constexpr uint64_t kNsPerSecond = 1'000'000'000;
    // Counted from the start each time, so rounding never adds up; 2.5 s gives twice the rate plus
    // half of it.
    const uint64_t due = startSample + ns / kNsPerSecond * pc::kSampleRateHz +
                         ns % kNsPerSecond * pc::kSampleRateHz / kNsPerSecond;
    // Released while rendering, so the destructor can set the flag meanwhile.
    lock.unlock();
    while (machine_.Now() < due) {
      const uint64_t n = std::min<uint64_t>(due - machine_.Now(), discard_.size());
      machine_.RunSamples(discard_.data(), static_cast<size_t>(n));
    }
    lock.lock();
    // After a long stall (a suspended machine) the next wake is counted from now.
    wake = std::max(wake + kWakeInterval, now);
    // The predicate is tested before sleeping, so a stop signalled during the rendering is not
    // missed.
    stopSignal_.wait_until(lock, wake, [this] { return stopping_; });
  }
}

}  // namespace host
