#include "host/audio/audio_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <SDL.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "host/audio/silent_sink.h"

namespace host {

namespace {

constexpr int kWantedDeviceRate = 48000;
constexpr char kNoDeviceNote[] =
    "no audio device: playing silently; use --render to write audio files";

// The largest power of two of frames that fits the asked length (SDL likes powers of two).
uint16_t BufferFrames(uint32_t bufferMs, int rate) {
  const uint64_t frames =
      std::max<uint64_t>(uint64_t{bufferMs} * static_cast<uint64_t>(rate) / 1000, 64);
  uint16_t power = 64;
  while (power < 32768 && uint64_t{power} * 2 <= frames) power = static_cast<uint16_t>(power * 2);
  return power;
}

// The device side: SDL pulls resampled frames; soxr pulls native samples from the machine.
class DeviceOut {
 public:
  static std::unique_ptr<DeviceOut> Open(pc::Machine& machine, uint32_t bufferMs) {
    auto out = std::unique_ptr<DeviceOut>(new DeviceOut(machine));
    return out->Start(bufferMs) ? std::move(out) : nullptr;
  }
  ~DeviceOut() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback that runs
    if (soxr_) soxr_delete(soxr_);
  }
  bool Lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
  uint32_t Rate() const { return static_cast<uint32_t>(have_.freq); }
  uint32_t Frames() const { return have_.samples; }

 private:
  explicit DeviceOut(pc::Machine& machine) : machine_(machine) {}

  bool Start(uint32_t bufferMs) {
    SDL_AudioSpec want{};
    want.freq = kWantedDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;  // SDL spreads mono over the device's channels
    want.samples = BufferFrames(bufferMs, kWantedDeviceRate);
    want.callback = &DeviceOut::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) return false;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(pc::kSampleRateHz, have_.freq, 1, &error, &io, &quality, nullptr);
    if (error) return false;
    soxr_set_input_fn(soxr_, &DeviceOut::Input, this, native_.size());
    // One buffer's worth before the device starts: the resampler sizes its buffers here, on
    // this thread, so the callback never allocates.
    std::vector<int16_t> primer(have_.samples);
    soxr_output(soxr_, primer.data(), primer.size());
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  // On SDL's audio thread.
  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<DeviceOut*>(self);
    auto* frames = reinterpret_cast<int16_t*>(stream);
    size_t wanted = static_cast<size_t>(bytes) / sizeof(int16_t);
    while (wanted > 0) {
      const size_t made = soxr_output(out->soxr_, frames, wanted);
      if (made == 0) break;
      frames += made;
      wanted -= made;
    }
    std::fill_n(frames, wanted, int16_t{0});
  }

  // soxr asks for more input: the machine's next native samples (its ticks run on the way).
  static size_t Input(void* self, soxr_in_t* data, size_t requested) {
    auto* out = static_cast<DeviceOut*>(self);
    const size_t n = std::clamp<size_t>(requested, 1, out->native_.size());
    out->machine_.RunSamples(out->native_.data(), n);
    *data = out->native_.data();
    return n;
  }

  pc::Machine& machine_;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  soxr_t soxr_ = nullptr;
  std::array<int16_t, 1024> native_{};
};

}  // namespace

struct AudioOut::Impl {
  pc::Machine& machine;
  bool sdlAudio = false;
  std::unique_ptr<DeviceOut> device;
  std::optional<SilentSink> silent;

  explicit Impl(pc::Machine& m) : machine(m) {}
  ~Impl() {
    device.reset();
    silent.reset();
    if (sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
  if (!options.disabled) {
    // The sound libraries under SDL print their own complaints on stderr while they look for
    // a device; the user gets our one line instead.
    QuietStderr quiet;
    impl->sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (impl->sdlAudio)
      impl->device = DeviceOut::Open(machine, std::max<uint32_t>(options.bufferMs, 1));
    if (!impl->device) note = kNoDeviceNote;
  }
  if (!impl->device) impl->silent.emplace(machine);
  return std::unique_ptr<AudioOut>(new AudioOut(std::move(impl)));
}

bool AudioOut::Silent() const {
  return !impl_->device;
}

void AudioOut::CheckDevice() {
  if (!impl_->device || !impl_->device->Lost()) return;
  impl_->device.reset();
  impl_->silent.emplace(impl_->machine);
}

uint32_t AudioOut::DeviceRate() const {
  return impl_->device ? impl_->device->Rate() : 0;
}

uint32_t AudioOut::DeviceBufferFrames() const {
  return impl_->device ? impl_->device->Frames() : 0;
}

}  // namespace host
