#include "replayer/replayer_unit.h"

#include <mutex>

#include "pc/dos.h"
#include "replayer/replayer.h"
#include "replayer/song_loader.h"

namespace replayer {

struct ReplayerUnit::State {
  ReplayStatus statusBuffer;
  ReplayStatus* statusDestination = &statusBuffer;
  SongImage image;
  std::string imageName;  // the file the image came from, without its folder
  uint8_t songStarted = 0;
  uint8_t pollModeOption = 0;
  uint8_t exclusiveTimerOption = 1;
};

ReplayerUnit::ReplayerUnit(pc::Machine& machine)
    : machine_(machine),
      replayer_(std::make_unique<Replayer>(machine)),
      state_(std::make_unique<State>()) {}

ReplayerUnit::~ReplayerUnit() {
  // The tick must not outlive the image it reads.
  replayer_->Stop();
}

void ReplayerUnit::InitReplayerUnit() {
  state_->statusDestination = &state_->statusBuffer;
  state_->songStarted = 0;
  state_->pollModeOption = 0;
  state_->exclusiveTimerOption = 1;
}

bool ReplayerUnit::LoadSong(const std::string& fileName) {
  if (state_->songStarted) return true;  // the image in use stays as it is
  std::optional<SongImage> image = ReadSongFile(fileName);
  if (!image) return false;
  state_->image = std::move(*image);
  const pc::dos::PathParts parts = pc::dos::SplitPath(fileName);
  state_->imageName = parts.name + parts.extension;
  return true;
}

void ReplayerUnit::FreeSong() {
  // Under the lock: should a song still play, its tick then reads zeros, never freed memory.
  std::lock_guard guard(machine_.Lock());
  state_->image = SongImage();
  state_->imageName.clear();
}

uint32_t ReplayerUnit::SongSize() const {
  return state_->image.Size();
}

const SongImage& ReplayerUnit::Image() const {
  return state_->image;
}

bool ReplayerUnit::SongStarted() const {
  return state_->songStarted != 0;
}

void ReplayerUnit::SetReplayOptions(PollMode pollMode, TimerUse timerUse) {
  state_->pollModeOption = static_cast<uint8_t>(pollMode);
  state_->exclusiveTimerOption = static_cast<uint8_t>(timerUse);
}

void ReplayerUnit::StartSong() {
  if (state_->songStarted) return;
  state_->songStarted = 1;
  // Every option value other than 1 means chaining to the previous timer handler.
  uint8_t chain = state_->exclusiveTimerOption == 1 ? 0 : 1;
  replayer_->Start(&state_->image, state_->pollModeOption, chain);
  machine_.SetSongName(state_->imageName);
}

void ReplayerUnit::StopSong() {
  state_->songStarted = 0;
  replayer_->Stop();
  machine_.SetSongName({});
}

void ReplayerUnit::PollStatus() {
  replayer_->CopyStatus(*state_->statusDestination);
}

const ReplayStatus& ReplayerUnit::Status() const {
  return state_->statusBuffer;
}

uint16_t ReplayerUnit::DetectOpl(uint16_t port) {
  ServiceResult result = replayer_->Detect(port);
  return result.failed ? kNoOplFound : result.port;
}

Replayer& ReplayerUnit::Services() {
  return *replayer_;
}

}  // namespace replayer
