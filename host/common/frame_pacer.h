#pragma once
// Real-time display frames for live hosts: 70 a second on the steady clock, the deadline of
// the current frame, and the machine's frame clock (how far into the frame it is now), which
// places border changes for the raster band. Header only, shared by the terminal and the
// window.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "pc/machine.h"

namespace host {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFramePeriod =
      std::chrono::nanoseconds(1'000'000'000 / pc::kFramesPerSecond);

  // Starts the first frame now.
  void Start(pc::Machine& machine) {
    SetStart(Clock::now());
    Begin(machine);
  }
  Clock::time_point Deadline() const { return FrameStart() + kFramePeriod; }
  // The next frame begins at the deadline, or now when the host fell far behind (it then
  // starts afresh rather than rushing frames to catch up).
  void Next(pc::Machine& machine) {
    Clock::time_point now = Clock::now();
    SetStart(now - Deadline() > kLateLimit ? now : Deadline());
    Begin(machine);
  }
  // The border value when the current frame began.
  uint8_t BorderAtFrameStart() const { return borderAtStart_; }

 private:
  static constexpr auto kLateLimit = 3 * kFramePeriod;
  void Begin(pc::Machine& machine) {
    borderAtStart_ = machine.Overscan();
    machine.BeginFrame(&FramePacer::Fraction, this);
  }
  // Called by the machine from the thread that writes the border (the tick's, in live play).
  static double Fraction(void* self) {
    auto* pacer = static_cast<FramePacer*>(self);
    return std::chrono::duration<double>(Clock::now() - pacer->FrameStart()) / kFramePeriod;
  }
  Clock::time_point FrameStart() const {
    return Clock::time_point(Clock::duration(start_.load(std::memory_order_acquire)));
  }
  void SetStart(Clock::time_point t) {
    start_.store(t.time_since_epoch().count(), std::memory_order_release);
  }

  // Written by the main thread, read by Fraction on the clock's thread.
  std::atomic<Clock::rep> start_{0};
  uint8_t borderAtStart_ = 0;
};

}  // namespace host
