#pragma once
// Real-time display frames for live hosts: 70 a second on the steady clock, the deadline of
// the current frame, and the machine's frame clock (how far into the frame it is now), which
// places border changes for the raster band. Header only, shared by the terminal and the
// window.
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
    start_ = Clock::now();
    Begin(machine);
  }
  Clock::time_point Deadline() const { return start_ + kFramePeriod; }
  // The next frame begins at the deadline, or now when the host fell far behind (it then
  // starts afresh rather than rushing frames to catch up).
  void Next(pc::Machine& machine) {
    Clock::time_point now = Clock::now();
    start_ = now - Deadline() > kLateLimit ? now : Deadline();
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
  static double Fraction(void* self) {
    auto* pacer = static_cast<FramePacer*>(self);
    return std::chrono::duration<double>(Clock::now() - pacer->start_) / kFramePeriod;
  }

  Clock::time_point start_;
  uint8_t borderAtStart_ = 0;
};

}  // namespace host
