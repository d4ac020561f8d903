#pragma once
// The live host on a web page: the frame drawn on the page's canvas, keys from the page, the
// machine's samples into the ring that the page's audio worklet copies from.
//
// One clock: the machine advances on the program's side only, one display frame of samples
// (49,716 / 70) at each frame's end, as on virtual time; the host then yields to the browser
// until the audio worklet has taken the ring down to its lead (or, without sound, until the
// wall clock has caught up). So the program sees the same machine as in a headless run, and
// the browser paces it in real time. Everything runs on the page's main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

class WebHost final : public pc::Host {
 public:
  explicit WebHost(pc::Machine& machine);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;
  // Draws the current frame on the canvas and names the song in the page title.
  void Present();

 private:
  // Produces the next samples into the ring, yielding to the browser while the ring is full.
  void Advance(uint64_t samples);
  void TakeKeys();
  static double FrameFraction(void* self);

  pc::Machine& machine_;
  std::vector<int16_t> samples_;
  std::vector<uint32_t> frame_;
  int frameWidth_ = 0, frameHeight_ = 0;
  uint8_t borderAtFrameStart_ = 0;
  double frameStartMs_ = 0;
  std::string title_;
};

}  // namespace host
