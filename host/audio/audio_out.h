#pragma once
// Live audio: the machine's clock driven by the sound device, or by the wall clock when there
// is none.
//
// Threads: with a device, SDL's audio thread pulls samples and runs machine.RunSamples (which
// takes the machine lock for each tick and chip chunk) and nothing else: no allocation, no
// other lock, no I/O. Without one, a thread of ours wakes every few milliseconds and runs the
// samples that the wall clock says are due. Either way the ticks come at the same sample
// positions, so the screens and timing behave the same with and without sound.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

inline constexpr uint32_t kMaxDefaultBufferMs = 25;

struct AudioOptions {
  bool disabled = false;   // --audio=none: the silent sink on purpose
  uint32_t bufferMs = 20;  // --buffer=MS: the device's buffer length
};

class AudioOut {
 public:
  // Starts the clock. When no device can be opened, note is set for the caller to print on
  // stderr before the screen is taken, and the silent sink runs.
  static std::unique_ptr<AudioOut> Open(pc::Machine& machine, const AudioOptions& options,
                                        std::string& note);
  ~AudioOut();  // stops the clock thread or the device
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  bool Silent() const;
  // Called from the main thread (the frame loop): when the device has gone away mid-song, the
  // song goes on on the silent sink.
  void CheckDevice();
  // The device's rate and buffer in frames, 0 on the silent sink.
  uint32_t DeviceRate() const;
  uint32_t DeviceBufferFrames() const;

  struct Impl;

 private:
  explicit AudioOut(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
