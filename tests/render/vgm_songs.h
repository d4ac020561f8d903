#pragma once
// Songs that stress a VGM file's loop: an intro and a loop that the song jumps back to, and a
// replay that never comes round to the same state.
#include "tests/common/song_builder.h"

namespace vgm_test {

// A sustained sine (the modulator silent) that releases when keyed off.
inline constexpr qt_test::InstrumentBytes kSine = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0,
                                                   0x05, 0x05, 0x00, 0x00, 0x00, 0x00};
inline constexpr uint8_t kC4 = 37;
inline constexpr uint8_t kBreak = 0x01;  // effect: the pattern ends after this row
inline constexpr int kSpare = 8;         // a channel without notes

// An intro (pattern 0, four rows) and a loop (pattern 1, six rows) that the song jumps back
// to: the loop's state comes from the intro the first time, from the loop's own end later.
inline qt_test::SongBuilder IntroAndLoop() {
  qt_test::SongBuilder song(2);
  song.Orders({0x00, 0x01, 0x81}).Cell(0, 3, kSpare, 0, kBreak).Cell(1, 5, kSpare, 0, kBreak);
  return song;
}

// The loop's first row slides the note that the intro struck, by 16 a pass: the replay drifts
// for ever.
inline qt_test::SongBuilder DriftingSong() {
  qt_test::SongBuilder song = IntroAndLoop();
  song.Instrument(0, kSine).Cell(0, 0, 0, kC4, 0x00).Cell(1, 0, 0, 0x00, 0x1F);
  return song;
}

}  // namespace vgm_test
