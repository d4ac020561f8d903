#include "host/window/window_host.h"

#include <SDL.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/common/song_title.h"
#include "host/common/window_frame.h"
#include "host/window/frame_scale.h"
#include "host/window/quit_signals.h"
#include "host/window/sdl_keys.h"

namespace host {

namespace {

using namespace std::chrono_literals;

// What the libraries under SDL write to stderr while SDL looks for a display (libwayland's
// "XDG_RUNTIME_DIR is invalid or not set" where no Wayland runs) is held back for the
// time: it would come before the program's own message and mean nothing to the user.
class HeldBackStderr {
 public:
  HeldBackStderr() {
    std::fflush(stderr);
    sink_ = std::tmpfile();
    saved_ = sink_ ? dup(STDERR_FILENO) : -1;
    if (saved_ >= 0) dup2(fileno(sink_), STDERR_FILENO);
  }
  ~HeldBackStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (sink_) std::fclose(sink_);
  }
  HeldBackStderr(const HeldBackStderr&) = delete;
  HeldBackStderr& operator=(const HeldBackStderr&) = delete;

 private:
  std::FILE* sink_ = nullptr;
  int saved_ = -1;
};

// Keys that only change how the others act: they do not end the final screen.
bool IsModifierKey(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
         scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
         scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

bool IsFullscreenToggle(const SDL_Keysym& key) {
  bool alt = (key.mod & KMOD_ALT) != 0;
  bool others = (key.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI)) != 0;
  if (key.sym == SDLK_F11) return !alt && !others;
  return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && alt && !others;
}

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

// Makes `texture` a texture of the given size (anew when its size differs).
void FitTexture(SDL_Renderer* renderer, SDL_Texture*& texture, int& width, int& height,
                int wantedWidth, int wantedHeight, SDL_TextureAccess access,
                SDL_ScaleMode scaleMode) {
  if (texture && width == wantedWidth && height == wantedHeight) return;
  if (texture) SDL_DestroyTexture(texture);
  texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, wantedWidth, wantedHeight);
  if (texture) SDL_SetTextureScaleMode(texture, scaleMode);
  width = wantedWidth, height = wantedHeight;
}

}  // namespace

std::unique_ptr<WindowHost> WindowHost::Open(pc::Machine& machine, std::string& error,
                                             const WindowOptions& options) {
  HeldBackStderr quiet;
  QuitSignals::KeepFromSdl();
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
  host->signalsTaken_ = QuitSignals::Take();
  FrameLayout layout = LayoutFor(machine.VideoMode());
  SDL_Rect usable{0, 0, 1024, 768};  // when the display does not tell
  SDL_GetDisplayUsableBounds(0, &usable);
  WindowSize size = StartWindowSize(layout.height, usable.w, usable.h);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  host->window_ = SDL_CreateWindow(kProgramTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.width, size.height, flags);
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

void WindowHost::KeepFinalScreen() {
  if (!window_ || machine_.QuitRequested()) return;
  Present();
  SDL_Event event;
  while (!machine_.QuitRequested() && SDL_WaitEvent(&event)) {
    if (HandleEvent(&event)) return;
  }
}

bool WindowHost::Fullscreen() const {
  return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void WindowHost::ToggleFullscreen() {
  if (!window_) return;
  SDL_SetWindowFullscreen(window_, Fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Present();
}

void WindowHost::Finish() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  scaled_ = nullptr, texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
  if (signalsTaken_) QuitSignals::Release();
  signalsTaken_ = false;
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

void WindowHost::OutputSize(int& width, int& height) const {
  width = height = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &width, &height);
}

WindowHost::Placement WindowHost::FramePlacement() const {
  int width = 0, height = 0;
  OutputSize(width, height);
  FrameLayout layout = LayoutFor(machine_.VideoMode());
  ScalePlan plan = PlanScale(layout.width, layout.height, width, height);
  return {plan.x, plan.y, plan.width, plan.height};
}

void WindowHost::Draw() {
  int width = 0, height = 0;
  OutputSize(width, height);
  ScalePlan plan = PlanScale(frameWidth_, frameHeight_, width, height);
  SDL_Rect target{plan.x, plan.y, plan.width, plan.height};
  int scaledWidth = plan.factorX * frameWidth_, scaledHeight = plan.factorY * frameHeight_;
  SDL_Texture* shown = texture_;
  // The whole-factor step into a texture of its own, exact; the window then takes it with
  // the smooth step. Where the window is an exact multiple, or render targets are missing,
  // the frame goes straight in with nearest neighbour.
  bool exact = scaledWidth == plan.width && scaledHeight == plan.height;
  if (!exact && SDL_RenderTargetSupported(renderer_)) {
    FitTexture(renderer_, scaled_, scaledWidth_, scaledHeight_, scaledWidth, scaledHeight,
               SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
    if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      shown = scaled_;
    }
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, shown, nullptr, &target);
}

void WindowHost::UpdateTitle() {
  std::string title = SongTitle(machine_.SongName(), noSoundDevice_);
  if (title == shownTitle_) return;
  SDL_SetWindowTitle(window_, title.c_str());
  shownTitle_ = std::move(title);
}

void WindowHost::Present() {
  if (!renderer_) return;
  UpdateTitle();
  RenderFrame(machine_, frame_, frameWidth_, frameHeight_, pacer_.BorderAtFrameStart());
  FitTexture(renderer_, texture_, textureWidth_, textureHeight_, frameWidth_, frameHeight_,
             SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), frameWidth_ * 4);
  Draw();
  SDL_RenderPresent(renderer_);
}

bool WindowHost::ReadPixels(std::vector<uint32_t>& argb, int& width, int& height) {
  if (!renderer_ || !texture_) return false;
  // The back buffer is undefined after a present: draw the frame again and read it before
  // presenting.
  OutputSize(width, height);
  Draw();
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

bool WindowHost::HandleEvent(const void* raw) {
  const auto& event = *static_cast<const SDL_Event*>(raw);
  if (event.type == QuitSignals::EventType()) {
    if (endingSignal_ == 0) endingSignal_ = event.user.code;
    machine_.RequestQuit();
    return false;
  }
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
      if (IsFullscreenToggle(event.key.keysym)) {
        if (event.key.repeat == 0) ToggleFullscreen();
        break;
      }
      if (std::optional<pc::KeyEvent> key = KeyDownEvent(event.key.keysym)) {
        machine_.DeliverKey(*key);
      }
      return event.key.repeat == 0 && !IsModifierKey(event.key.keysym.scancode);
    case SDL_TEXTINPUT:
      // With Ctrl or (left) Alt held the key press has given the key already.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_LALT)) break;
      for (const pc::KeyEvent& key : TextInputEvents(event.text.text)) machine_.DeliverKey(key);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace host
