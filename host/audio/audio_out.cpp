#include "host/audio/audio_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <SDL.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "host/audio/machine_clock.h"
#include "host/audio/ratio_follower.h"
#include "host/audio/sample_ring.h"

namespace host {

namespace {

constexpr char kNoDeviceNote[] =
    "no audio device: playing silently; use --render to write audio files";

// The largest power of two of frames that fits the asked length (SDL likes powers of two).
uint16_t BufferFrames(uint32_t bufferMs, int rate) {
  const uint64_t frames =
      std::max<uint64_t>(uint64_t{bufferMs} * static_cast<uint64_t>(rate) / 1000, 64);
  uint16_t power = 64;
  while (power < kLargestBufferFrames && uint64_t{power} * 2 <= frames)
    power = static_cast<uint16_t>(power * 2);
  return power;
}

// The device side: SDL pulls resampled frames; soxr pulls native samples from the ring that the
// machine clock fills. The callback copies and resamples only: no chip work, no lock, no
// allocation (soxr sized its buffers when it was primed, on the opening thread). soxr runs in
// its variable-rate mode: after each buffer the ratio leans by at most half a percent to follow
// the ring's fill, so that a device whose clock differs a little from the wall clock is neither
// starved nor overfilled while the machine keeps the wall clock's time.
class DeviceOut {
 public:
  // Opens the device paused, with a ring big enough for what the clock keeps in it.
  static std::unique_ptr<DeviceOut> Open(uint32_t bufferMs) {
    auto out = std::unique_ptr<DeviceOut>(new DeviceOut());
    return out->Start(bufferMs) ? std::move(out) : nullptr;
  }
  ~DeviceOut() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback that runs
    if (soxr_) soxr_delete(soxr_);
  }
  // Once the ring holds the device's first buffer.
  void Resume(MachineClock* clock) {
    clock_ = clock;
    started_.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device_, 0);
  }
  bool Lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
  uint32_t Rate() const { return static_cast<uint32_t>(have_.freq); }
  uint32_t Frames() const { return have_.samples; }
  // The device's buffer in native samples, rounded up.
  uint64_t NativeBufferSamples() const {
    return (uint64_t{have_.samples} * pc::kSampleRateHz + Rate() - 1) / Rate();
  }
  SampleRing& Ring() { return *ring_; }
  uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t SilentSamples() const { return silentSamples_.load(std::memory_order_relaxed); }
  uint64_t FramesTaken() const { return framesTaken_.load(std::memory_order_relaxed); }
  double Correction() const {
    return static_cast<double>(correctionPpm_.load(std::memory_order_relaxed)) / 1e6;
  }

 private:
  DeviceOut() = default;

  bool Start(uint32_t bufferMs) {
    SDL_AudioSpec want{};
    want.freq = kWantedDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;  // SDL spreads mono over the device's channels
    want.samples = BufferFrames(bufferMs, kWantedDeviceRate);
    want.callback = &DeviceOut::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0 || have_.freq <= 0) return false;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
    soxr_error_t error = nullptr;
    nominalRatio_ = static_cast<double>(pc::kSampleRateHz) / have_.freq;
    // In the variable-rate mode the two rates give the largest ratio that will be asked for.
    soxr_ = soxr_create(nominalRatio_ * (1 + 2 * RatioFollower::kMaxCorrection), 1, 1, &error, &io,
                        &quality, nullptr);
    if (error) return false;
    if (soxr_set_io_ratio(soxr_, nominalRatio_, 0) != nullptr) return false;
    soxr_set_input_fn(soxr_, &DeviceOut::Input, this, native_.size());
    // Twice the most that the clock keeps in it: the clock never has to drop samples while the
    // device keeps taking them.
    ring_ =
        std::make_unique<SampleRing>(2 * (2 * NativeBufferSamples() + MachineClock::kTickSamples +
                                          2 * MachineClock::kMarginSamples));
    Prime();
    return true;
  }

  // About a second at each end of the ratio's range, a buffer at a time (silence: the clock is
  // not attached yet), before the device starts: the resampler grows its buffers here, on this
  // thread, to what the callback will need, so the callback never allocates.
  void Prime() {
    std::vector<int16_t> primer(have_.samples);
    const size_t buffers = static_cast<size_t>(have_.freq) / have_.samples + 2;
    for (double lean : {RatioFollower::kMaxCorrection, -RatioFollower::kMaxCorrection}) {
      soxr_set_io_ratio(soxr_, nominalRatio_ * (1 + lean), 0);
      for (size_t i = 0; i < buffers; ++i) soxr_output(soxr_, primer.data(), primer.size());
    }
    soxr_set_io_ratio(soxr_, nominalRatio_, 0);
  }

  // On SDL's audio thread.
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<DeviceOut*>(self);
    auto* frames = reinterpret_cast<int16_t*>(stream);
    size_t wanted = static_cast<size_t>(bytes) / sizeof(int16_t);
    out->lacked_ = 0;
    while (wanted > 0) {
      const size_t made = soxr_output(out->soxr_, frames, wanted);
      if (made == 0) break;
      frames += made;
      wanted -= made;
    }
    std::fill_n(frames, wanted, int16_t{0});
    if (out->lacked_ > 0) {
      out->underruns_.fetch_add(1, std::memory_order_relaxed);
      out->silentSamples_.fetch_add(out->lacked_, std::memory_order_relaxed);
    }
    out->FollowTheFill(static_cast<size_t>(bytes) / sizeof(int16_t));
  }

  // After a buffer of the given frames: what the device has ahead of it in the ring (with what
  // the wall clock has made due and the clock has yet to render) leans the ratio for the next.
  void FollowTheFill(size_t frames) {
    const double fill =
        static_cast<double>(ring_->Available() + clock_->Unrendered(MachineClock::Clock::now()));
    const double correction = follower_.Update(fill, static_cast<double>(frames) / have_.freq);
    soxr_set_io_ratio(soxr_, nominalRatio_ * (1 + correction), frames);
    correctionPpm_.store(std::lround(correction * 1e6), std::memory_order_relaxed);
    framesTaken_.fetch_add(frames, std::memory_order_relaxed);
  }

  // soxr asks for more input: what the ring holds, or silence when it ran dry (counted).
  static size_t Input(void* self, soxr_in_t* data, size_t requested) {
    auto* out = static_cast<DeviceOut*>(self);
    const size_t n = std::clamp<size_t>(requested, 1, out->native_.size());
    *data = out->native_.data();
    const size_t got = out->ring_ ? out->ring_->Read(out->native_.data(), n) : 0;
    if (got > 0) return got;
    std::fill_n(out->native_.begin(), n, int16_t{0});
    if (out->started_.load(std::memory_order_acquire)) out->lacked_ += n;
    return n;  // never 0: that would end soxr's input
  }

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  soxr_t soxr_ = nullptr;
  double nominalRatio_ = 1;  // native samples per device frame
  RatioFollower follower_;   // the callback's
  std::unique_ptr<SampleRing> ring_;
  std::atomic<bool> started_{false};
  MachineClock* clock_ = nullptr;  // set before the device starts
  size_t lacked_ = 0;              // the callback's own: silence it had to play this time
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> silentSamples_{0};
  std::atomic<uint64_t> framesTaken_{0};
  std::atomic<int64_t> correctionPpm_{0};  // the ratio's last lean, in millionths
  // Small pulls keep the resampler's own read-ahead (part of the latency) short.
  std::array<int16_t, 256> native_{};
};

}  // namespace

struct AudioOut::Impl {
  pc::Machine& machine;
  std::optional<MachineClock> clock;
  std::unique_ptr<DeviceOut> device;
  AudioStats gone;  // counts of devices that went away

  explicit Impl(pc::Machine& m) : machine(m) {}
  ~Impl() {
    CloseDevice();  // first: the clock writes into the device's ring, which tells the clock
    clock.reset();  // the machine stops where it is
  }
  void CloseDevice() {
    if (!device) return;
    if (clock) clock->Attach(nullptr, 0);
    gone.underruns += device->Underruns();
    gone.silentSamples += device->SilentSamples();
    device.reset();
    // The subsystem's hotplug thread would go on probing for devices.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

namespace {

// Sends standard error to /dev/null for its lifetime.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

AudioOut::AudioOut(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioOut::~AudioOut() = default;

std::unique_ptr<AudioOut> AudioOut::Open(pc::Machine& machine, const AudioOptions& options,
                                         std::string& note) {
  auto impl = std::make_unique<Impl>(machine);
  impl->clock.emplace(machine);
  if (!options.disabled) {
    // The sound libraries under SDL print their own complaints on stderr while they look for
    // a device; the user gets our one line instead.
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      impl->device = DeviceOut::Open(std::max<uint32_t>(options.bufferMs, 1));
      // No device: nothing of SDL's audio stays up (its hotplug thread wakes every few
      // seconds).
      if (!impl->device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!impl->device) note = kNoDeviceNote;
  }
  if (impl->device) {
    impl->clock->Attach(&impl->device->Ring(), impl->device->NativeBufferSamples());
    impl->device->Resume(&*impl->clock);
  }
  return std::unique_ptr<AudioOut>(new AudioOut(std::move(impl)));
}

bool AudioOut::Silent() const {
  return !impl_->device;
}

void AudioOut::CheckDevice() {
  if (impl_->device && impl_->device->Lost()) impl_->CloseDevice();
}

uint32_t AudioOut::DeviceRate() const {
  return impl_->device ? impl_->device->Rate() : 0;
}

uint32_t AudioOut::DeviceBufferFrames() const {
  return impl_->device ? impl_->device->Frames() : 0;
}

AudioStats AudioOut::Stats() const {
  AudioStats stats = impl_->gone;
  if (impl_->device) {
    stats.underruns += impl_->device->Underruns();
    stats.silentSamples += impl_->device->SilentSamples();
    stats.deviceFrames = impl_->device->FramesTaken();
    stats.correction = impl_->device->Correction();
  }
  stats.droppedSamples = impl_->clock ? impl_->clock->DroppedSamples() : 0;
  stats.clockWakes = impl_->clock ? impl_->clock->Wakes() : 0;
  return stats;
}

std::string AudioOut::Summary() const {
  const AudioStats stats = Stats();
  auto ms = [](uint64_t samples) { return std::to_string(samples * 1000 / pc::kSampleRateHz); };
  std::string line = "audio: ";
  if (impl_->device) {
    line += std::to_string(DeviceRate()) + " Hz, " + std::to_string(DeviceBufferFrames()) +
            "-frame buffer (" +
            std::to_string(uint64_t{DeviceBufferFrames()} * 1000 / DeviceRate()) + " ms)";
  } else {
    line += "no device";
  }
  line += "; " + std::to_string(stats.underruns) + " underrun" + (stats.underruns == 1 ? "" : "s") +
          " (" + ms(stats.silentSamples) + " ms of silence)";
  if (stats.droppedSamples > 0) line += "; " + ms(stats.droppedSamples) + " ms dropped";
  return line;
}

}  // namespace host
