#pragma once
// The live host in an SDL2 window: the virtual PC's display drawn pixel by pixel, 4:3,
// resizable (integer scale where the window allows), keys from SDL, 70 frames a second of
// real time. Closing the window ends the run (Machine::RequestQuit).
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

class WindowHost final : public pc::Host {
 public:
  // Opens the window (SDL video on the calling thread, which must be the main thread).
  static std::unique_ptr<WindowHost> Open(pc::Machine& machine, std::string& error);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;
  // Closes the window.
  void Finish();

  // Draws the current frame into the window now (what EndFrame does before it waits).
  void Present();
  // Where the frame lies in the window, in window pixels.
  struct Placement {
    int x, y, width, height;
  };
  Placement FramePlacement() const;
  // The window's pixels as last presented (0xAARRGGBB), for tests.
  bool ReadPixels(std::vector<uint32_t>& argb, int& width, int& height);

 private:
  using Clock = FramePacer::Clock;
  explicit WindowHost(pc::Machine& machine);
  void WaitUntil(Clock::time_point deadline);
  void HandleEvent(const void* event);

  pc::Machine& machine_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoStarted_ = false;  // SDL video is counted per start: quit once for ours
  int textureWidth_ = 0, textureHeight_ = 0;
  std::vector<uint32_t> frame_;
  int frameWidth_ = 0, frameHeight_ = 0;
  FramePacer pacer_;
};

}  // namespace host
