#pragma once
// The clock without a sound device: a thread that wakes every few milliseconds and runs the
// machine for the samples the wall clock says are due. It sleeps between wakes (never spins),
// and counts from its own start, so it keeps real time however late a wake comes.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "pc/machine.h"

namespace host {

class SilentSink {
 public:
  static constexpr std::chrono::milliseconds kWakeInterval{5};

  explicit SilentSink(pc::Machine& machine);
  ~SilentSink();  // stops and joins the thread
  SilentSink(const SilentSink&) = delete;
  SilentSink& operator=(const SilentSink&) = delete;

 private:
  void Run();

  pc::Machine& machine_;
  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  std::array<int16_t, 4096> discard_{};
  std::thread thread_;
};

}  // namespace host
