#pragma once
// A host for live-play tests and measurements: frames at 70 a second of wall time (with the
// frame clock that places border changes, as the terminal and the window have), keys typed at
// given frames, and after the last key and a second more the run is asked to end, as closing a
// window would.
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <utility>

#include "host/common/frame_pacer.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace live_test {

class RealTimeHost final : public pc::Host {
 public:
  using Clock = std::chrono::steady_clock;

  RealTimeHost(pc::Machine& machine, std::deque<std::pair<uint64_t, uint16_t>> keys)
      : machine_(machine), keys_(std::move(keys)) {
    pacer_.Start(machine_);
  }
  void EndFrame() override {
    // What a live host reads on the main thread while the tick runs elsewhere.
    borderSeen_ += machine_.BorderChanges().size();
    (void)machine_.BorderRgb();
    std::this_thread::sleep_until(pacer_.Deadline());
    pacer_.Next(machine_);
    const uint64_t frame = machine_.FrameCount();
    while (!keys_.empty() && keys_.front().first <= frame) {
      pc::KeyEvent event;
      event.biosCode = keys_.front().second;
      event.scanCode = static_cast<uint8_t>(event.biosCode >> 8);
      lastKeyTime_ = Clock::now();
      machine_.DeliverKey(event);
      keys_.pop_front();
      lastKeyFrame_ = frame;
    }
    if (keys_.empty() && frame > lastKeyFrame_ + 70) machine_.RequestQuit();
  }
  void Sleep(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  uint64_t BorderSeen() const { return borderSeen_; }
  Clock::time_point LastKeyTime() const { return lastKeyTime_; }

 private:
  pc::Machine& machine_;
  host::FramePacer pacer_;
  std::deque<std::pair<uint64_t, uint16_t>> keys_;
  uint64_t lastKeyFrame_ = 0;
  uint64_t borderSeen_ = 0;
  Clock::time_point lastKeyTime_{};
};

}  // namespace live_test
