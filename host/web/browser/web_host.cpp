#include "host/web/browser/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>

#include "host/common/song_title.h"
#include "host/common/window_frame.h"
#include "host/web/frame_changes.h"
#include "host/web/web_keys.h"

// The worker's side (host/web/page/machine_worker.js) of the calls below.
// The frame and the rectangles (x0, y0, x1, y1 each) in which it differs from the last one.
EM_JS(void, WebPresent, (const uint32_t* rgba, int width, int height, const int* rects, int count),
      { Module.quavertone.present(rgba, width, height, rects, count); });
EM_JS(void, WebSetTitle, (const char* title), { Module.quavertone.setTitle(UTF8ToString(title)); });
EM_JS(void, WebQueueSamples, (const int16_t* samples, int count),
      { Module.quavertone.queueSamples(samples, count); });
// Samples produced but not yet played.
EM_JS(double, WebQueuedSamples, (), { return Module.quavertone.queuedSamples(); });
// Blocks the worker for up to the given time; the page may wake it early.
EM_JS(void, WebWait, (double milliseconds), { Module.quavertone.wait(milliseconds); });
// Blocks while the page holds the pause; the time it held it, in milliseconds.
EM_JS(double, WebHoldWhilePaused, (), { return Module.quavertone.holdWhilePaused(); });
// Writes the songs opened on the page since the last call into the song folder; how many.
EM_JS(int, WebTakeSongs, (), { return Module.quavertone.takeSongs(); });
// The next key press from the page: its code and key into the buffers, the modifiers as
// bits (1 Shift, 2 Ctrl, 4 Alt, 8 Num Lock); -1 when no key is waiting.
EM_JS(int, WebTakeKey, (char* code, int codeSize, char* key, int keySize),
      { return Module.quavertone.takeKey(code, codeSize, key, keySize); });

namespace host {

namespace {

// Samples the ring keeps ahead of the worklet: a few frames, so that a late wake or a slow
// frame does not break the sound up.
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
  // Most frames repeat the last one; the page draws only those that differ, and only where.
  std::vector<FrameRect> bands;
  if (frameWidth_ != shownWidth_ || frameHeight_ != shownHeight_) {
    bands.push_back({0, 0, frameWidth_, frameHeight_});
  } else {
    bands = ChangedBands(frame_, shown_, frameWidth_, frameHeight_);
  }
  if (!bands.empty()) {
    shown_ = frame_;
    shownWidth_ = frameWidth_;
    shownHeight_ = frameHeight_;
    // The page takes the bytes red, green, blue, alpha.
    for (uint32_t& pixel : frame_) {
      pixel = (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
    }
    static_assert(sizeof(FrameRect) == 4 * sizeof(int));
    WebPresent(frame_.data(), frameWidth_, frameHeight_, &bands.front().x0,
               static_cast<int>(bands.size()));
  }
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
      // A paused worklet takes nothing from the ring: the pause holds here.
      frameStartMs_ += WebHoldWhilePaused();
      WebWait(std::max(1.0, over * 1000 / pc::kSampleRateHz));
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
  TakeInput();
  borderAtFrameStart_ = machine_.Overscan();
  frameStartMs_ = emscripten_get_now();
  machine_.BeginFrame(&WebHost::FrameFraction, this);
}

void WebHost::Sleep(uint32_t milliseconds) {
  Present();
  Advance(static_cast<uint64_t>(milliseconds) * pc::kSampleRateHz / 1000);
  TakeInput();
}

void WebHost::TakeInput() {
  // A paused machine keeps its frame's time: the wall clock of the pause does not count.
  frameStartMs_ += WebHoldWhilePaused();
  if (WebTakeSongs() > 0) machine_.NoteFolderChanged();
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
