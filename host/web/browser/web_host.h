#pragma once
// The live host on a web page: the machine runs in a Worker of its own, which may block.
// Changed frames go to a shared frame buffer that the page draws once per display frame;
// keys and opened songs come from shared queues; the samples go into the ring that the
// page's audio worklet copies from.
//
// One clock: the machine advances on the program's side only, one display frame of samples
// (49,716 / 70) at each frame's end, as on virtual time; the host then waits (Atomics.wait)
// until the audio worklet has taken the ring down to its lead (or, without sound, until the
// wall clock has caught up). So the program sees the same machine as in a headless run, and
// the browser paces it in real time. A pause stops the whole machine at a frame's end.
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
  // Hands the current frame to the page when it differs from the last one handed, and names
  // the song in the page title.
  void Present();

 private:
  // Produces the next samples into the ring, waiting while the ring holds its lead.
  void Advance(uint64_t samples);
  // Keys, songs opened on the page, and a pause: what the page sent since the last frame.
  void TakeInput();
  static double FrameFraction(void* self);

  pc::Machine& machine_;
  std::vector<int16_t> samples_;
  std::vector<uint32_t> frame_;
  std::vector<uint32_t> shown_;  // the frame last handed to the page
  int frameWidth_ = 0, frameHeight_ = 0;
  int shownWidth_ = 0, shownHeight_ = 0;
  uint8_t borderAtFrameStart_ = 0;
  double frameStartMs_ = 0;
  std::string title_;
};

}  // namespace host
