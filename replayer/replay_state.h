#pragma once
// The replay's whole state: per-channel fields, the song position and the fade. The 40
// published bytes are kept as one ReplayStatus so a status copy is one block.
#include <array>
#include <cstdint>

#include "replayer/opl_access.h"
#include "replayer/replayer_unit.h"
#include "replayer/song_format.h"

namespace replayer {

inline constexpr uint8_t kLevelIdle = 0xFF;
inline constexpr uint8_t kNoInstrument = 0xFF;
inline constexpr uint8_t kFadeSilent = 63;

struct ReplayState {
  // Per channel, indexed by OPL2 channel 0..8.
  std::array<uint16_t, kChannels> FreqWord{};  // low byte: A0h value; high byte: B0h value
  std::array<uint16_t, kChannels> FreqChanged{};
  std::array<uint8_t, kChannels> CarrierLevel{};  // register 40h value before the fade
  std::array<uint8_t, kChannels> ModulatorLevel{};
  std::array<uint8_t, kChannels> CarrierChanged{};
  std::array<uint8_t, kChannels> ModulatorChanged{};
  std::array<uint8_t, kChannels> FineTune{};  // 0..15, added to the F-number's low byte
  std::array<uint8_t, kChannels> NoteTriggered{};
  // LastNote, Instrument, Level, NoteStruck, OrderPos, Pattern, Row, Playing.
  ReplayStatus Status = InitialStatus();

  uint8_t TickCount = 0;  // ticks left until the next row
  uint8_t Speed = 0;      // ticks per row, 1..16
  uint8_t FadeActive = 0;
  uint8_t FadeLevel = 0;  // 0 full volume .. 63 silent
  uint8_t RasterBar = 0;

  bool operator==(const ReplayState&) const = default;

  static ReplayStatus InitialStatus() {
    ReplayStatus s;
    s.Instrument.fill(kNoInstrument);
    s.Level.fill(kLevelIdle);
    return s;
  }
};

}  // namespace replayer
