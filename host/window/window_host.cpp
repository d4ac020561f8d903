#include "host/window/window_host.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "host/window/sdl_keys.h"
#include "host/window/window_frame.h"

namespace host {

namespace {

using namespace std::chrono_literals;

// The picture is shown 4:3, as a VGA monitor shows both 640 x 400 and 320 x 200.
constexpr int kAspectWidth = 4, kAspectHeight = 3;

// Without a display SDL settles for a video driver that shows nothing and takes no keys: the
// run would go on unseen and could not be left. Those drivers serve only when named.
bool DrawsNowhereUnasked(const char* driver) {
  if (driver == nullptr) return false;
  bool invisible = false;
  for (const char* name : {"offscreen", "dummy", "evdev"}) {
    invisible = invisible || strcasecmp(driver, name) == 0;
  }
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return invisible && (asked == nullptr || strcasecmp(asked, driver) != 0);
}

}  // namespace

std::unique_ptr<WindowHost> WindowHost::Open(pc::Machine& machine, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot start SDL video: ") + SDL_GetError();
    return nullptr;
  }
  if (DrawsNowhereUnasked(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* display = std::getenv("DISPLAY");
    error = display != nullptr && *display != '\0'
                ? "no display to open a window on (the one DISPLAY names does not answer)"
                : "no display to open a window on (DISPLAY is not set)";
    return nullptr;
  }
  std::unique_ptr<WindowHost> host(new WindowHost(machine));
  host->videoStarted_ = true;
  FrameLayout layout = LayoutFor(machine.VideoMode());
  // The largest whole multiple of the frame that fits the screen comfortably.
  int scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while ((scale + 1) * layout.width <= usable.w * 9 / 10 &&
           (scale + 1) * layout.width * kAspectHeight / kAspectWidth <= usable.h * 9 / 10) {
      ++scale;
    }
  }
  int width = scale * layout.width, height = width * kAspectHeight / kAspectWidth;
  host->window_ = SDL_CreateWindow("Quavertone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_RESIZABLE);
  if (host->window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  host->renderer_ = SDL_CreateRenderer(host->window_, -1, SDL_RENDERER_ACCELERATED);
  if (host->renderer_ == nullptr) {
    host->renderer_ = SDL_CreateRenderer(host->window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (host->renderer_ == nullptr) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_StartTextInput();
  host->Present();
  return host;
}

WindowHost::WindowHost(pc::Machine& machine) : machine_(machine) {
  pacer_.Start(machine_);
}

WindowHost::~WindowHost() {
  Finish();
  if (machine_.GetHost() == this) machine_.SetHost(nullptr);
}

void WindowHost::Finish() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
}

void WindowHost::EndFrame() {
  Present();
  WaitUntil(pacer_.Deadline());
  pacer_.Next(machine_);
}

void WindowHost::Sleep(uint32_t milliseconds) {
  Present();
  WaitUntil(Clock::now() + std::chrono::milliseconds(milliseconds));
}

WindowHost::Placement WindowHost::FramePlacement() const {
  int width = 0, height = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &width, &height);
  FrameLayout layout = LayoutFor(machine_.VideoMode());
  // Whole multiples of the frame's width where the window holds one; otherwise as large as
  // fits. The height follows the 4:3 shape.
  int scale = std::min(width / layout.width, height * kAspectWidth / kAspectHeight / layout.width);
  int shownWidth =
      scale >= 1 ? scale * layout.width : std::min(width, height * kAspectWidth / kAspectHeight);
  int shownHeight = shownWidth * kAspectHeight / kAspectWidth;
  return {(width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth, shownHeight};
}

void WindowHost::Present() {
  if (!renderer_) return;
  RenderFrame(machine_, frame_, frameWidth_, frameHeight_, pacer_.BorderAtFrameStart());
  if (!texture_ || textureWidth_ != frameWidth_ || textureHeight_ != frameHeight_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 frameWidth_, frameHeight_);
    textureWidth_ = frameWidth_, textureHeight_ = frameHeight_;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), frameWidth_ * 4);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  Placement at = FramePlacement();
  SDL_Rect target{at.x, at.y, at.width, at.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

bool WindowHost::ReadPixels(std::vector<uint32_t>& argb, int& width, int& height) {
  if (!renderer_ || !texture_) return false;
  // The back buffer is undefined after a present: draw the frame again and read it before
  // presenting.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  Placement at = FramePlacement();
  SDL_Rect target{at.x, at.y, at.width, at.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  argb.assign(static_cast<size_t>(width) * height, 0);
  bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(),
                                   width * 4) == 0;
  SDL_RenderPresent(renderer_);
  return read;
}

void WindowHost::WaitUntil(Clock::time_point deadline) {
  // What has come in is taken even when the frame is late, so input never starves.
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(&event);
  while (!machine_.QuitRequested()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) == 0) continue;
    do {
      HandleEvent(&event);
    } while (SDL_PollEvent(&event));
  }
}

void WindowHost::HandleEvent(const void* raw) {
  const auto& event = *static_cast<const SDL_Event*>(raw);
  switch (event.type) {
    case SDL_QUIT:
      machine_.RequestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) machine_.RequestQuit();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Present();
      }
      break;
    case SDL_KEYDOWN:
      if (std::optional<pc::KeyEvent> key = KeyDownEvent(event.key.keysym)) {
        machine_.DeliverKey(*key);
      }
      break;
    case SDL_TEXTINPUT:
      // With Ctrl or (left) Alt held the key press has given the key already.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) break;
      for (const pc::KeyEvent& key : TextInputEvents(event.text.text)) machine_.DeliverKey(key);
      break;
    default:
      break;
  }
}

}  // namespace host
