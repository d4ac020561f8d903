#pragma once
// The replayer unit: the song image, the services and the status snapshot, as the
// application uses them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace replayer {

// The 40-byte snapshot of the replay that the screens draw from. Arrays are indexed by OPL2
// channel 0..8; the screens number channels 1..9.
struct ReplayStatus {
  std::array<uint8_t, 9> LastNote{};
  std::array<uint8_t, 9> Instrument{};
  std::array<uint8_t, 9> Level{};
  std::array<uint8_t, 9> NoteStruck{};
  uint8_t OrderPos = 0;
  uint8_t Pattern = 0;
  uint8_t Row = 0;
  uint8_t Playing = 0;
  bool operator==(const ReplayStatus&) const = default;
};
static_assert(sizeof(ReplayStatus) == 40);

// The loaded song file, whole. Every read goes through At(): a byte at or beyond the end
// reads as 00h, so a short or damaged song plays as if padded with zeros.
class SongImage {
 public:
  static constexpr uint32_t kMaxSongBytes = 1u << 20;  // larger files are refused
  SongImage() = default;
  explicit SongImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint8_t At(uint32_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class Replayer;  // the replay state, the tick and the services (replayer/replayer.h)

// How StartSong drives the song: from the timer tick, or from the caller's PolledTick (any
// value other than 0).
enum class PollMode : uint8_t { kTimerTick = 0, kPolled = 1 };
// Whether the replay takes the timer for itself (1) or chains to the handler that was there
// before (any other value).
enum class TimerUse : uint8_t { kChainOldTimer = 0, kExclusive = 1 };

class ReplayerUnit {
 public:
  explicit ReplayerUnit(pc::Machine& machine);
  ~ReplayerUnit();

  // No song loaded, not playing, options at their defaults.
  void InitReplayerUnit();
  // Reads the named file whole. True when the image is ready (also, doing nothing, while a
  // song is started); false when the name is empty, the file cannot be opened or is too
  // large. An I/O error while reading ends the program with run-time error 100.
  bool LoadSong(const std::string& fileName);
  void FreeSong();
  uint32_t SongSize() const;
  const SongImage& Image() const;
  bool SongStarted() const;

  void SetReplayOptions(PollMode pollMode, TimerUse timerUse);
  void StartSong();
  void StopSong();
  // Copies the replayer's 40 status bytes into the status buffer.
  void PollStatus();
  const ReplayStatus& Status() const;
  // 0 probes every candidate port; returns the port found or 00FFh.
  uint16_t DetectOpl(uint16_t port);

  // The services behind the operations above, for diagnostics and tests.
  Replayer& Services();

 private:
  pc::Machine& machine_;
  std::unique_ptr<Replayer> replayer_;
  // The rest of the unit's state belongs to the replayer's implementation.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace replayer
