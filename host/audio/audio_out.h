#pragma once
// Live audio: the machine's clock (a thread of ours, paced by the wall clock) and the sound
// device that plays what it renders.
//
// Threads: the clock's thread runs the machine (ticks, chip) and fills a lock-free ring; SDL's
// audio thread only copies from the ring through the resampler: no chip work, no lock, no
// allocation, no I/O. Without a device the clock runs the same way and drops the samples, so
// the screens and timing behave the same with and without sound. See host/audio/README.md.
#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

inline constexpr uint32_t kMaxDefaultBufferMs = 25;
// The device rate asked for, and the longest buffer the device takes there: SDL counts the
// buffer in 16-bit frames, so 32768 of them at 48 kHz.
inline constexpr int kWantedDeviceRate = 48000;
inline constexpr uint32_t kLargestBufferFrames = 32768;
inline constexpr uint32_t kMostBufferMs = kLargestBufferFrames * 1000 / kWantedDeviceRate;

// What the live audio did, for the --verbose line.
struct AudioStats {
  uint64_t underruns = 0;       // device callbacks that found the ring dry and played silence
  uint64_t silentSamples = 0;   // native samples of that silence
  uint64_t droppedSamples = 0;  // rendered samples that found the ring full
  uint64_t clockWakes = 0;      // wakes of the clock's thread
  // The open device's: frames it has taken, and the resampler's last lean of its ratio (a
  // fraction, within ±0.5 %) to follow the device's clock.
  uint64_t deviceFrames = 0;
  double correction = 0;
};

struct AudioOptions {
  bool disabled = false;   // --audio=none: the silent sink on purpose
  uint32_t bufferMs = 20;  // --buffer=MS: the device's buffer length, up to kMostBufferMs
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
  AudioStats Stats() const;

  // One line for --verbose: the device (or none), its buffer, the underruns and their silence.
  std::string Summary() const;

  struct Impl;

 private:
  explicit AudioOut(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
