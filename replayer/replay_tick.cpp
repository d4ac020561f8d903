/*
 * Advances a song by one timer tick. When the row countdown ends, the nine cells of the row are
 * decoded into the shared replay state, which marks changed frequencies and levels; the register
 * update then sends the marked values to the chip and clears the marks. Key-offs before a new note
 * and instrument data bypass the marks and are written at once. The fade only raises a level that
 * scales the volumes sent on the following tick.
 */
#include "replayer/replay_tick.h"

#include <algorithm>

namespace replayer {

namespace {
constexpr uint8_t kAttenuationMask = 0x3F;
constexpr uint8_t kKeyScaleMask = 0xC0;

uint8_t Low(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}
uint8_t High(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}
uint16_t WithLow(uint16_t word, unsigned low) {
  return static_cast<uint16_t>((word & 0xFF00) | (low & 0xFF));
}
uint8_t Reg(uint8_t group, unsigned offset) {
  return static_cast<uint8_t>(group + offset);
}
}  // namespace

// Levels are attenuations, 0 loudest and 63 silent, so the fade scales the inverse. Level 16 at
// fade 21: loudness 47, 47 * 42 / 63 = 31, written as 32. Fade 0 gives 16 back and fade 63 gives
// 63.
uint8_t ScaleLevel(uint8_t level, uint8_t fadeLevel) {
  uint8_t a = static_cast<uint8_t>(63 - level);
  uint8_t top = a & kKeyScaleMask;
  unsigned loudness = a & kAttenuationMask;
  unsigned q = loudness * (63u - fadeLevel) / 63u;
  return static_cast<uint8_t>(((63u - q) & kAttenuationMask) | top);
}

// Marks everything as changed, so the next register update writes every channel. Clearing the
// instruments makes the first load on a channel go through. Position, speed, fade and fine tune
// are left as they are.
void SongReplay::ResetState() {
  ReplayState& s = state_;
  s.FreqWord.fill(0);
  s.FreqChanged.fill(1);
  s.CarrierLevel.fill(0);
  s.ModulatorLevel.fill(0);
  s.CarrierChanged.fill(1);
  s.ModulatorChanged.fill(1);
  s.NoteTriggered.fill(0);
  s.Status.LastNote.fill(0);
  s.Status.Instrument.fill(kNoInstrument);
  s.Status.Level.fill(kLevelIdle);
}

void SongReplay::ReplayTick() {
  if (--state_.TickCount == 0) {
    // Reloaded before the row plays, because a speed effect in the row overwrites both values.
    state_.TickCount = state_.Speed;
    PlayRow();
  }
  UpdateLevels();
  UpdateRegisters();
  FadeStep();
}

void SongReplay::PlayRow() {
  ReplayStatus& st = state_.Status;
  if (rowObserver_) rowObserver_(st.OrderPos, st.Row, state_.Speed);
  st.Pattern = Byte(kOrderListOffset + st.OrderPos);
  const uint32_t row = kPatternDataOffset + kPatternBytes * st.Pattern + kRowBytes * st.Row;
  // The row address is fixed before the loop, so a pattern break in one cell still lets the other
  // channels play this row. Channel 2 reads bytes 4 and 5 of the row.
  for (int c = 0; c < kChannels; ++c) {
    PlayCell(c, Byte(row + 2u * c), Byte(row + 2u * c + 1));
  }
  if (++st.Row == kRowsPerPattern) {
    st.Row = 0;
    ++st.OrderPos;  // 8 bits: wraps from 255 to 0
    uint8_t entry = Byte(kOrderListOffset + st.OrderPos);
    if (entry & kOrderJump) {
      // Jump marker, or FFh for the end: the target's entry is used as found next row.
      uint8_t target = entry == kOrderEnd ? 0 : static_cast<uint8_t>(entry - kOrderJump);
      if (target >= kOrderTargetLimit) target = 0;
      st.OrderPos = target;
    }
  }
}

void SongReplay::PlayCell(int channel, uint8_t note, uint8_t effect) {
  if (note == kNoteInstrument) {
    LoadInstrument(channel, effect & ~kNoteInstrument);
    return;
  }
  // The note comes first, so a pitch effect in the same cell bends the new note's frequency word.
  if (note != kNoteNone) NoteOn(channel, note);
  ApplyEffect(channel, effect);
}

void SongReplay::NoteOn(int channel, uint8_t note) {
  ReplayState& s = state_;
  if (note == kNoteKeyOff) {
    // Only the key bit is dropped; the pitch stays, so the note releases at the pitch it had.
    s.FreqWord[channel] = static_cast<uint16_t>(s.FreqWord[channel] & ~kKeyOnWordBit);
    s.FreqChanged[channel] = 1;
    return;
  }
  s.Status.LastNote[channel] = note;
  s.NoteTriggered[channel] = 1;
  // The key must go off now so that the key-on sent later in this tick is a fresh edge; without it
  // a held note would change pitch but not restart its envelope.
  opl_.OplWrite(Reg(reg::kKeyBlock, channel), 0x00);
  // Note 49 gives k = 48, block 4 and semitone 0: 0x1000 + 0x216B = 0x316B, key-on bit included.
  const unsigned k = note - 1u;
  // Notes 97 and up carry the block past bits 12-10 into the key-on bit and above; the word
  // is written as computed.
  s.FreqWord[channel] = static_cast<uint16_t>((k / 12) * 0x400 + FNumberTable[k % 12]);
  s.FreqChanged[channel] = 1;
}

void SongReplay::ApplyEffect(int channel, uint8_t effect) {
  ReplayState& s = state_;
  const uint8_t x = effect & 0x0F;
  // Gives 0 to 60 in steps of 4, with the key scale bits clear.
  const uint8_t level = static_cast<uint8_t>(4 * x);
  switch (effect >> 4) {
    case 0x0:
      // The increment at the end of PlayRow then finishes the pattern.
      if (effect == 0x01) s.Status.Row = kRowsPerPattern - 1;  // pattern break
      break;
    case 0x1:
      // Only the low byte moves and it wraps without a carry: effect 13h turns 0x31FE into 0x3102.
      // Block and key bit are never disturbed.
      s.FreqWord[channel] = WithLow(s.FreqWord[channel], Low(s.FreqWord[channel]) + x + 1u);
      s.FreqChanged[channel] = 1;
      break;
    case 0x2:
      s.FreqWord[channel] = WithLow(s.FreqWord[channel], Low(s.FreqWord[channel]) - (x + 1u));
      s.FreqChanged[channel] = 1;
      break;
    case 0xA:
      s.CarrierLevel[channel] = level;
      s.CarrierChanged[channel] = 1;
      break;
    case 0xB:
      s.ModulatorLevel[channel] = level;
      s.ModulatorChanged[channel] = 1;
      break;
    case 0xC:
      s.CarrierLevel[channel] = level;
      s.CarrierChanged[channel] = 1;
      // In an additive voice both operators are heard, so the volume must set both.
      if (Additive(channel)) {
        s.ModulatorLevel[channel] = level;
        s.ModulatorChanged[channel] = 1;
      }
      break;
    case 0xF:
      // Setting the countdown too makes the new speed hold from this row on: F5h gives 6 ticks.
      // The value is at least 1, as a countdown of 0 would wrap to 255 on the next tick.
      s.Speed = s.TickCount = static_cast<uint8_t>(x + 1);
      break;
    default:
      break;
  }
}

bool SongReplay::Additive(int channel) const {
  const uint32_t record =
      kInstrumentTableOffset + kInstrumentBytes * state_.Status.Instrument[channel];
  return opl::reg::FeedbackConnection{Byte(record + instrument::kFeedbackConnection)}.Additive();
}

void SongReplay::LoadInstrument(int channel, uint8_t instrument) {
  ReplayState& s = state_;
  // Naming the instrument already loaded does nothing, so levels changed by effects since then
  // stay.
  if (s.Status.Instrument[channel] == instrument) return;
  s.Status.Instrument[channel] = instrument;
  const uint32_t base = kInstrumentTableOffset + kInstrumentBytes * instrument;
  auto r = [&](uint32_t i) { return Byte(base + i); };
  const OperatorPair op = OperatorTable[channel];
  namespace in = instrument;
  opl_.OplWrite(Reg(reg::kKeyBlock, channel), 0x00);
  opl_.OplWrite(Reg(reg::kFeedbackConnection, channel), r(in::kFeedbackConnection));
  opl_.OplWrite(Reg(reg::kOperatorControl, op.carrier), r(in::kCarrierCharacter));
  opl_.OplWrite(Reg(reg::kOperatorControl, op.modulator), r(in::kModulatorCharacter));
  opl_.OplWrite(Reg(reg::kAttackDecay, op.carrier), r(in::kCarrierAttackDecay));
  opl_.OplWrite(Reg(reg::kAttackDecay, op.modulator), r(in::kModulatorAttackDecay));
  opl_.OplWrite(Reg(reg::kSustainRelease, op.carrier), r(in::kCarrierSustainRelease));
  opl_.OplWrite(Reg(reg::kSustainRelease, op.modulator), r(in::kModulatorSustainRelease));
  opl_.OplWrite(Reg(reg::kWaveSelect, op.carrier), r(in::kCarrierWave));
  opl_.OplWrite(Reg(reg::kWaveSelect, op.modulator), r(in::kModulatorWave));
  // These two go out without the fade; the marks set below make UpdateRegisters write them again,
  // scaled where needed, in the same tick.
  opl_.OplWrite(Reg(reg::kLevel, op.carrier), r(in::kCarrierLevel));
  opl_.OplWrite(Reg(reg::kLevel, op.modulator), r(in::kModulatorLevel));
  s.CarrierLevel[channel] = r(in::kCarrierLevel);
  s.CarrierChanged[channel] = 1;
  s.ModulatorLevel[channel] = r(in::kModulatorLevel);
  s.ModulatorChanged[channel] = 1;
  s.FineTune[channel] = static_cast<uint8_t>(r(in::kFineTune) >> in::kFineTuneShift);
}

void SongReplay::UpdateLevels() {
  ReplayState& s = state_;
  for (int c = kChannels - 1; c >= 0; --c) {
    s.Status.NoteStruck[c] = 0x00;
    if (s.NoteTriggered[c]) {
      // Carrier 16 and modulator 24 give 88 / 8 = 11, stored as 12 and lowered to 11 just below.
      // The level then falls by one a tick to 0, and the next step wraps to FFh, idle.
      int v = (128 - (s.CarrierLevel[c] & kAttenuationMask) -
               (s.ModulatorLevel[c] & kAttenuationMask)) /
              8;
      s.Status.Level[c] = static_cast<uint8_t>(std::min(v, 15) + 1);
      s.NoteTriggered[c] = 0;
      s.Status.NoteStruck[c] = 0xFF;
    }
    if (s.Status.Level[c] != kLevelIdle) --s.Status.Level[c];  // 0 becomes idle
  }
}

void SongReplay::UpdateRegisters() {
  ReplayState& s = state_;
  for (int c = kChannels - 1; c >= 0; --c) {
    const OperatorPair op = OperatorTable[c];
    // A fine-tuned channel is written on every tick. The tune is added only to the value sent, so
    // it does not pile up in FreqWord.
    if (s.FineTune[c] != 0 || s.FreqChanged[c] != 0) {
      s.FreqChanged[c] = 0;
      opl_.OplWrite(Reg(reg::kFnumberLow, c),
                    static_cast<uint8_t>(Low(s.FreqWord[c]) + s.FineTune[c]));
      opl_.OplWrite(Reg(reg::kKeyBlock, c), High(s.FreqWord[c]));
    }
    if (s.CarrierChanged[c]) {
      s.CarrierChanged[c] = 0;
      opl_.OplWrite(Reg(reg::kLevel, op.carrier), ScaleLevel(s.CarrierLevel[c], s.FadeLevel));
    }
    if (s.ModulatorChanged[c]) {
      s.ModulatorChanged[c] = 0;
      // A non-additive modulator shapes the tone, not the loudness: the fade leaves it.
      uint8_t value =
          Additive(c) ? ScaleLevel(s.ModulatorLevel[c], s.FadeLevel) : s.ModulatorLevel[c];
      opl_.OplWrite(Reg(reg::kLevel, op.modulator), value);
    }
  }
}

// Runs last, so a new level is first heard on the next tick. From 0, a fade needs 63 steps; both
// marks are set at each step because the cells may have changed no level.
void SongReplay::FadeStep() {
  ReplayState& s = state_;
  if (s.FadeActive == 0 || s.FadeLevel == kFadeSilent) return;
  ++s.FadeLevel;
  s.CarrierChanged.fill(1);
  s.ModulatorChanged.fill(1);
}

}  // namespace replayer
