#pragma once
// The HSC song file: 128 instrument records, the order list, then the patterns. Shared by the
// replay, the song facts and the song compiler (tools/hscc), so each offset is written once.
#include <cstdint>

namespace replayer {

// Where the three areas of a song image begin, and what they hold.
inline constexpr uint32_t kInstrumentTableOffset = 0;
inline constexpr uint32_t kInstrumentBytes = 12;
inline constexpr uint32_t kInstruments = 128;
inline constexpr uint32_t kOrderListOffset = kInstruments * kInstrumentBytes;  // 1,536
inline constexpr uint32_t kOrderEntries = 51;
inline constexpr uint32_t kPatternDataOffset = kOrderListOffset + kOrderEntries;  // 1,587
inline constexpr uint32_t kRowCells = 9;  // one note and effect per channel
inline constexpr uint32_t kRowBytes = kRowCells * 2;
inline constexpr uint8_t kRowsPerPattern = 64;
inline constexpr uint32_t kPatternBytes = kRowsPerPattern * kRowBytes;  // 1,152

// The bytes of an instrument record: the register values of the channel's two operators
// (carrier first), its feedback/connection value, and the fine tune in the high nibble.
namespace instrument {
inline constexpr uint32_t kCarrierCharacter = 0;  // register 20h
inline constexpr uint32_t kModulatorCharacter = 1;
inline constexpr uint32_t kCarrierLevel = 2;  // 40h
inline constexpr uint32_t kModulatorLevel = 3;
inline constexpr uint32_t kCarrierAttackDecay = 4;  // 60h
inline constexpr uint32_t kModulatorAttackDecay = 5;
inline constexpr uint32_t kCarrierSustainRelease = 6;  // 80h
inline constexpr uint32_t kModulatorSustainRelease = 7;
inline constexpr uint32_t kFeedbackConnection = 8;  // C0h
inline constexpr uint32_t kCarrierWave = 9;         // E0h
inline constexpr uint32_t kModulatorWave = 10;
inline constexpr uint32_t kFineTune = 11;  // bits 7-4
inline constexpr unsigned kFineTuneShift = 4;
}  // namespace instrument

// Order list entries: a pattern number, a jump (80h + target position) or the end mark.
inline constexpr uint8_t kOrderJump = 0x80;
inline constexpr uint8_t kOrderEnd = 0xFF;
// A jump to this position or beyond goes to position 0 instead.
inline constexpr uint8_t kOrderTargetLimit = 49;

// The note byte of a cell: 1-127 a note, 7Fh key off, 80h an instrument change (the effect
// byte names the instrument).
inline constexpr uint8_t kNoteNone = 0x00;
inline constexpr uint8_t kNoteKeyOff = 0x7F;
inline constexpr uint8_t kNoteInstrument = 0x80;
// Effect bytes Fxh set the speed.
inline constexpr uint8_t kEffectSpeed = 0xF0;

// Start loads instruments 0-8 into channels 1-9.
inline constexpr uint32_t kStartInstruments = 9;

}  // namespace replayer
