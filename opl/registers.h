// Named views of the YM3812's register fields, so the emulator never spells out a raw mask.
#pragma once

#include <cstdint>

namespace opl::reg {

// Register address ranges.
inline constexpr uint8_t kTest = 0x01;
inline constexpr uint8_t kTimer1 = 0x02;
inline constexpr uint8_t kTimer2 = 0x03;
inline constexpr uint8_t kTimerControl = 0x04;
inline constexpr uint8_t kKeyboardSplit = 0x08;
inline constexpr uint8_t kOperatorControl = 0x20;  // 20h-35h: AM, VIB, EGT, KSR, MULT
inline constexpr uint8_t kLevel = 0x40;            // 40h-55h: KSL, TL
inline constexpr uint8_t kAttackDecay = 0x60;      // 60h-75h: AR, DR
inline constexpr uint8_t kSustainRelease = 0x80;   // 80h-95h: SL, RR
inline constexpr uint8_t kFnumberLow = 0xA0;       // A0h-A8h
inline constexpr uint8_t kKeyBlock = 0xB0;         // B0h-B8h: key, block, F-number bits 9-8
inline constexpr uint8_t kRhythm = 0xBD;
inline constexpr uint8_t kFeedbackConnection = 0xC0;  // C0h-C8h
inline constexpr uint8_t kWaveSelect = 0xE0;          // E0h-F5h

// Register groups: the top bits of the address select the group, the low bits the operator
// offset (0-31) or the channel (0-15).
constexpr uint8_t OperatorOffset(uint8_t address) {
  return address & 0x1F;
}
constexpr uint8_t ChannelOffset(uint8_t address) {
  return address & 0x0F;
}
constexpr uint8_t ChannelGroup(uint8_t address) {
  return address & 0xF0;
}
inline constexpr uint8_t kChannelGroupsEnd = 0xD0;  // A0h-CFh: three groups of 16 channels

// Status register bits.
inline constexpr uint8_t kStatusIrq = 0x80;
inline constexpr uint8_t kStatusTimer1 = 0x40;
inline constexpr uint8_t kStatusTimer2 = 0x20;

struct Test {  // 01h
  uint8_t raw;
  constexpr bool FullVolume() const { return raw & 0x01; }
  constexpr bool FreezePhase() const { return raw & 0x04; }
  constexpr bool WaveSelectEnable() const { return raw & 0x20; }
  constexpr bool HoldLfo() const { return raw & 0x80; }
};

struct TimerControl {  // 04h
  uint8_t raw;
  constexpr bool ResetFlags() const { return raw & 0x80; }
  constexpr bool MaskTimer1() const { return raw & 0x40; }
  constexpr bool MaskTimer2() const { return raw & 0x20; }
  constexpr bool StartTimer2() const { return raw & 0x02; }
  constexpr bool StartTimer1() const { return raw & 0x01; }
};

struct KeyboardSplit {  // 08h
  uint8_t raw;
  constexpr bool CompositeSine() const { return raw & 0x80; }  // CSM
  constexpr bool NoteSelect() const { return raw & 0x40; }     // NTS
};

struct OperatorControl {  // 20h-35h
  uint8_t raw;
  constexpr bool Tremolo() const { return raw & 0x80; }
  constexpr bool Vibrato() const { return raw & 0x40; }
  constexpr bool SustainHold() const { return raw & 0x20; }  // EGT
  constexpr bool KeyScaleRate() const { return raw & 0x10; }
  constexpr uint8_t Multiplier() const { return raw & 0x0F; }
};

struct Level {  // 40h-55h
  uint8_t raw;
  constexpr uint8_t KeyScaleLevel() const { return raw >> 6; }
  constexpr uint8_t TotalLevel() const { return raw & 0x3F; }
};

struct AttackDecay {  // 60h-75h
  uint8_t raw;
  constexpr uint8_t Attack() const { return raw >> 4; }
  constexpr uint8_t Decay() const { return raw & 0x0F; }
};

struct SustainRelease {  // 80h-95h
  uint8_t raw;
  constexpr uint8_t SustainLevel() const { return raw >> 4; }
  constexpr uint8_t Release() const { return raw & 0x0F; }
};

struct KeyBlock {  // B0h-B8h
  static constexpr uint8_t kKeyOn = 0x20;
  uint8_t raw;
  constexpr bool Key() const { return raw & kKeyOn; }
  constexpr uint8_t Block() const { return (raw >> 2) & 0x07; }
  constexpr uint16_t FnumberHigh() const { return static_cast<uint16_t>((raw & 0x03) << 8); }
  // Replaces F-number bits 9-8 of `fnumber`.
  constexpr uint16_t WithFnumberHigh(uint16_t fnumber) const {
    return static_cast<uint16_t>((fnumber & 0xFF) | FnumberHigh());
  }
  // Replaces F-number bits 7-0 (from A0h) of `fnumber`.
  static constexpr uint16_t WithFnumberLow(uint16_t fnumber, uint8_t low) {
    return static_cast<uint16_t>((fnumber & 0x300) | low);
  }
};

struct FeedbackConnection {  // C0h-C8h
  uint8_t raw;
  constexpr uint8_t Feedback() const { return (raw >> 1) & 0x07; }
  constexpr bool Additive() const { return raw & 0x01; }
};

struct WaveSelect {  // E0h-F5h
  uint8_t raw;
  constexpr uint8_t Wave() const { return raw & 0x03; }
};

struct Rhythm {  // BDh
  // Rhythm mode's key bits.
  static constexpr uint8_t kBassDrumKey = 0x10;
  static constexpr uint8_t kSnareKey = 0x08;
  static constexpr uint8_t kTomKey = 0x04;
  static constexpr uint8_t kCymbalKey = 0x02;
  static constexpr uint8_t kHiHatKey = 0x01;
  uint8_t raw;
  constexpr bool DeepTremolo() const { return raw & 0x80; }
  constexpr bool DeepVibrato() const { return raw & 0x40; }
  constexpr bool RhythmMode() const { return raw & 0x20; }
  constexpr bool Keys(uint8_t key_bits) const { return raw & key_bits; }
};

}  // namespace opl::reg
