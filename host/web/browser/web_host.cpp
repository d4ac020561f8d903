#include "host/web/browser/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

#include "host/common/song_title.h"
#include "host/common/window_frame.h"
#include "host/web/web_keys.h"

// The page's side (host/web/page/quavertone.js) of the calls below.
EM_JS(void, WebPresent, (const uint32_t* rgba, int width, int height),
      { Module.quavertone.present(rgba, width, height); });
EM_JS(void, WebSetTitle, (const char* title), { Module.quavertone.setTitle(UTF8ToString(title)); });
EM_JS(void, WebQueueSamples, (const int16_t* samples, int count),
      { Module.quavertone.queueSamples(samples, count); });
// Samples produced but not yet played.
EM_JS(double, WebQueuedSamples, (), { return Module.quavertone.queuedSamples(); });
// The next key press from the page: its code and key into the buffers, the modifiers as
// bits (1 Shift, 2 Ctrl, 4 Alt, 8 Num Lock); -1 when no key is waiting.
EM_JS(int, WebTakeKey, (char* code, int codeSize, char* key, int keySize),
      { return Module.quavertone.takeKey(code, codeSize, key, keySize); });

namespace host {

namespace {

// Samples the ring keeps ahead of the worklet: a few frames, so that the browser's timers
// may come late without the sound breaking up.
constexpr double kLeadSamples = 6.0 * pc::kSampleRateHz / pc::kFramesPerSecond;
constexpr size_t kChunkSamples = pc::kSampleRateHz / pc::kFramesPerSecond + 1;
constexpr double kFramePeriodMs = 1000.0 / pc::kFramesPerSecond;

}  // namespace

WebHost::WebHost(pc::Machine& machine) : machine_(machine), samples_(kChunkSamples) {
  machine_.SetHost(this);
  borderAtFrameStart_ = machine_.Overscan();
  frameStartMs_ = emscripten_get_now();
  machine_.BeginFrame(&WebHost::FrameFraction, this);
}

WebHost::~WebHost() {
  if (machine_.GetHost() == this) machine_.SetHost(nullptr);
}

double WebHost::FrameFraction(void* self) {
  return (emscripten_get_now() - static_cast<WebHost*>(self)->frameStartMs_) / kFramePeriodMs;
}

void WebHost::Present() {
  RenderFrame(machine_, frame_, frameWidth_, frameHeight_, borderAtFrameStart_);
  // The canvas takes the bytes red, green, blue, alpha.
  for (uint32_t& pixel : frame_) {
    pixel = (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
  }
  WebPresent(frame_.data(), frameWidth_, frameHeight_);
  // The page plays its sound itself, so the title never says there is no device.
  std::string title = SongTitle(machine_.SongName(), false);
  if (title != title_) {
    title_ = title;
    WebSetTitle(title_.c_str());
  }
}

void WebHost::Advance(uint64_t samples) {
  while (samples > 0 && !machine_.QuitRequested()) {
    double over = WebQueuedSamples() - kLeadSamples;
    if (over > 0) {
      // Yield to the browser: it draws, plays and collects input meanwhile.
      emscripten_sleep(static_cast<unsigned>(std::max(1.0, over * 1000 / pc::kSampleRateHz)));
      continue;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(samples, samples_.size()));
    machine_.RunSamples(samples_.data(), n);
    WebQueueSamples(samples_.data(), static_cast<int>(n));
    samples -= n;
  }
}

void WebHost::EndFrame() {
  Present();
  uint64_t frame = machine_.FrameCount();
  uint64_t next = pc::FrameStartSample(frame + 1);
  Advance(next > machine_.Now() ? next - machine_.Now() : 0);
  borderAtFrameStart_ = machine_.Overscan();
  frameStartMs_ = emscripten_get_now();
  machine_.BeginFrame(&WebHost::FrameFraction, this);
  TakeKeys();
}

void WebHost::Sleep(uint32_t milliseconds) {
  Present();
  Advance(static_cast<uint64_t>(milliseconds) * pc::kSampleRateHz / 1000);
  TakeKeys();
}

void WebHost::TakeKeys() {
  std::array<char, 32> code{}, key{};
  for (;;) {
    int modifiers = WebTakeKey(code.data(), code.size(), key.data(), key.size());
    if (modifiers < 0) return;
    DomKey press{code.data(),          key.data(),           (modifiers & 1) != 0,
                 (modifiers & 2) != 0, (modifiers & 4) != 0, (modifiers & 8) != 0};
    if (std::optional<pc::KeyEvent> event = DomKeyEvent(press)) machine_.DeliverKey(*event);
  }
}

}  // namespace host
