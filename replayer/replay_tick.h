#pragma once
// The work of one replay tick: rows decoded from the song image, equalizer levels, the
// registers that changed, and the fade.
#include <cstdint>
#include <functional>

#include "replayer/opl_access.h"
#include "replayer/replay_state.h"
#include "replayer/replayer_unit.h"

namespace replayer {

using RowObserver = std::function<void(uint8_t orderPos, uint8_t row, uint8_t speed)>;

// Register 40h value for a stored level under the fade. The key-scale bits come out of
// (63 - L) as the original arithmetic gives them: stored 1 is written as 3, 3 as 1.
uint8_t ScaleLevel(uint8_t level, uint8_t fadeLevel);

class SongReplay {
 public:
  explicit SongReplay(OplAccess& opl) : opl_(opl) {}

  ReplayState& State() { return state_; }
  const ReplayState& State() const { return state_; }
  // The image the tick reads; every read goes through SongImage::At.
  void SetImage(const SongImage* image) { image_ = image; }
  void SetRowObserver(RowObserver observer) { rowObserver_ = std::move(observer); }

  void ReplayTick();
  void LoadInstrument(int channel, uint8_t instrument);
  // Every per-channel field to its reset value; FineTune and NoteStruck keep theirs.
  void ResetState();

 private:
  void PlayRow();
  void PlayCell(int channel, uint8_t note, uint8_t effect);
  void NoteOn(int channel, uint8_t note);
  void ApplyEffect(int channel, uint8_t effect);
  void UpdateLevels();
  void UpdateRegisters();
  void FadeStep();
  uint8_t Byte(uint32_t offset) const { return image_ ? image_->At(offset) : 0; }
  bool Additive(int channel) const;

  OplAccess& opl_;
  const SongImage* image_ = nullptr;
  ReplayState state_;
  RowObserver rowObserver_;
};

}  // namespace replayer
