#pragma once
// The graphics visualiser behind F1: one fading shape per channel, sized by its level.
#include <cstdint>
#include <functional>

#include "display/mode13h.h"
#include "display/player_options.h"
#include "display/player_screen.h"
#include "display/text_screen.h"
#include "replayer/replayer_unit.h"

namespace display {

// Copies the lit pixels of rows 10-199 from the frame to the screen and ages them by 8;
// values 0 and 128 and above are left alone.
void FadeCopy(uint8_t* frame, uint8_t* screen);

class Visualiser {
 public:
  Visualiser(Mode13h& mode13h, TextScreen& screen, PlayerScreen& playerScreen,
             std::function<const replayer::ReplayStatus&()> pollStatus,
             const PlayerOptions& options);

  // Runs until a key is waiting (the key stays in the buffer), then returns to the player
  // screen in 80x25 colour text mode.
  void RunVisualiser();
  // Also ends the visualiser, with no key waiting: a song that ends by itself.
  void SetEndWithoutKey(std::function<bool()> endWithoutKey) {
    endWithoutKey_ = std::move(endWithoutKey);
  }

  // One pass after the retrace: fade-copy, then the nine shapes from the status.
  void DrawPass(const replayer::ReplayStatus& status);

  // Whether RunVisualiser has started since the last ClearUsed (VisualiserUsed).
  bool Used() const { return used_; }
  void ClearUsed() { used_ = false; }

 private:
  Mode13h& mode13h_;
  TextScreen& screen_;
  PlayerScreen& playerScreen_;
  std::function<const replayer::ReplayStatus&()> pollStatus_;
  const PlayerOptions& options_;
  bool used_ = false;
  std::function<bool()> endWithoutKey_;
};

}  // namespace display
