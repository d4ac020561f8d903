#pragma once
// Small song images built in code for the render and audio tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "replayer/replay_state.h"
#include "replayer/replayer_unit.h"

namespace render_test {

class SongBuilder {
 public:
  explicit SongBuilder(int patterns)
      : bytes_(replayer::kPatternDataOffset + replayer::kPatternBytes * patterns, 0) {
    for (uint32_t i = 0; i < 51; ++i) bytes_[replayer::kOrderListOffset + i] = 0xFF;
  }
  SongBuilder& Order(std::initializer_list<uint8_t> entries) {
    uint32_t i = 0;
    for (uint8_t e : entries) bytes_[replayer::kOrderListOffset + i++] = e;
    return *this;
  }
  SongBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect) {
    const uint32_t at = replayer::kPatternDataOffset + replayer::kPatternBytes * pattern +
                        replayer::kRowBytes * row + 2 * channel;
    bytes_[at] = note;
    bytes_[at + 1] = effect;
    return *this;
  }
  SongBuilder& Instrument(int number, std::initializer_list<uint8_t> record) {
    uint32_t i = replayer::kInstrumentBytes * number;
    for (uint8_t b : record) bytes_[i++] = b;
    return *this;
  }
  replayer::SongImage Image() const { return replayer::SongImage(bytes_); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A plain sine: the carrier alone (the modulator silent), sustained while the key is down.
inline SongBuilder SineNoteSong(uint8_t note) {
  SongBuilder song(1);
  song.Order({0x00, 0xFF});
  // 20h: sustain, multiplier 1; 40h: carrier loud, modulator silent; 60h: fast attack, no
  // decay; 80h: sustain level 0; C0h: FM, no feedback.
  song.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  song.Cell(0, 0, 0, note, 0x00);
  return song;
}

// An intro (pattern 0, four rows) and a loop (pattern 1, six rows) that the song jumps back
// to, with the breaks on the last channel: the loop's state comes from the intro the first
// time, from the loop's own end later.
inline SongBuilder IntroAndLoop() {
  SongBuilder song(2);
  song.Order({0x00, 0x01, 0x81}).Cell(0, 3, 8, 0x00, 0x01).Cell(1, 5, 8, 0x00, 0x01);
  return song;
}

// The loop's first row slides the note that the intro struck, by 16 a pass: the replay never
// comes round to the same state.
inline SongBuilder DriftingSong() {
  SongBuilder song = IntroAndLoop();
  song.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x05, 0x05, 0x00, 0x00, 0x00, 0x00})
      .Cell(0, 0, 0, 37, 0x00)
      .Cell(1, 0, 0, 0x00, 0x1F);
  return song;
}

}  // namespace render_test
