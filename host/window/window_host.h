#pragma once
// The live host in an SDL2 window: the virtual PC's display drawn pixel by pixel, 4:3 and
// letterboxed, resizable, scaled so that every line and column keeps the same size (see
// frame_scale.h), keys from SDL, 70 frames a second of real time. F11 and Alt+Enter toggle
// full screen. Closing the window ends the run (Machine::RequestQuit), and so do SIGTERM,
// SIGHUP and SIGINT from outside (EndingSignal names the first). The title names the song
// that plays.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/frame_pacer.h"
#include "pc/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

struct WindowOptions {
  bool fullscreen = false;  // start in full screen (--fullscreen)
};

class WindowHost final : public pc::Host {
 public:
  // Opens the window (SDL video on the calling thread, which must be the main thread).
  static std::unique_ptr<WindowHost> Open(pc::Machine& machine, std::string& error,
                                          const WindowOptions& options = {});
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;
  // Whether the title says that no sound device plays the song.
  void SetNoSoundDevice(bool missing) { noSoundDevice_ = missing; }
  // Keeps the window open on the final screen until a key is pressed or the window is
  // closed; returns at once when the run was ended by closing the window.
  void KeepFinalScreen();
  // Closes the window.
  void Finish();
  // The signal from outside that ended the run (SIGTERM, SIGHUP, SIGINT), 0 when none did.
  int EndingSignal() const { return endingSignal_; }
  bool Fullscreen() const;
  void ToggleFullscreen();

  // Draws the current frame into the window now (what EndFrame does before it waits).
  void Present();
  // Where the frame lies in the window, in window pixels.
  struct Placement {
    int x, y, width, height;
  };
  Placement FramePlacement() const;
  // The window's size in pixels.
  void OutputSize(int& width, int& height) const;
  // The window's pixels as last presented (0xAARRGGBB), for tests.
  bool ReadPixels(std::vector<uint32_t>& argb, int& width, int& height);

 private:
  using Clock = FramePacer::Clock;
  explicit WindowHost(pc::Machine& machine);
  void WaitUntil(Clock::time_point deadline);
  // True when the event was a key press for the program (not a full-screen toggle).
  bool HandleEvent(const void* event);
  // Draws the frame through the whole-factor step into the window's back buffer.
  void Draw();
  void UpdateTitle();

  pc::Machine& machine_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* scaled_ = nullptr;  // the frame after the whole-factor step
  int scaledWidth_ = 0, scaledHeight_ = 0;
  bool noSoundDevice_ = false;
  std::string shownTitle_;
  bool videoStarted_ = false;  // SDL video is counted per start: quit once for ours
  bool signalsTaken_ = false;  // this window holds the quit signals
  int endingSignal_ = 0;
  int textureWidth_ = 0, textureHeight_ = 0;
  std::vector<uint32_t> frame_;
  int frameWidth_ = 0, frameHeight_ = 0;
  FramePacer pacer_;
};

}  // namespace host
