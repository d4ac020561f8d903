/*
 * Sums up a song from two views: the order list as stored gives the order count and patterns,
 * while the rows the walk visited give the instruments and speed changes. Loop and length come
 * from the walk and the plan.
 */
#include "render/song_facts.h"

#include "pc/machine.h"
#include "replayer/song_format.h"

namespace render {

SongFacts FactsOf(const replayer::SongImage& image, const SongWalk& walk, const RenderPlan& plan) {
  using namespace replayer;
  SongFacts facts;
  facts.size = image.Size();
  while (facts.orders < static_cast<int>(kOrderEntries) &&
         image.At(kOrderListOffset + static_cast<uint32_t>(facts.orders)) != kOrderEnd) {
    const uint8_t entry = image.At(kOrderListOffset + static_cast<uint32_t>(facts.orders));
    // Entries from kOrderJump up count as orders but name no pattern.
    if (entry < kOrderJump) facts.patterns.insert(entry);
    ++facts.orders;
  }

  for (int i = 0; i < static_cast<int>(kStartInstruments); ++i) facts.instruments.insert(i);
  for (const RowStart& start : walk.rows) {
    const uint8_t pattern = image.At(kOrderListOffset + start.orderPos);
    const uint32_t row = kPatternDataOffset + kPatternBytes * pattern + kRowBytes * start.row;
    for (uint32_t c = 0; c < kRowCells; ++c) {
      const uint8_t note = image.At(row + 2 * c);
      const uint8_t effect = image.At(row + 2 * c + 1);
      // With this note the second byte holds an instrument number, so it is never tested as a
      // speed effect.
      if (note == kNoteInstrument) {
        facts.instruments.insert(effect & ~kNoteInstrument);
      } else if ((effect & 0xF0) == kEffectSpeed) {
        ++facts.speedChanges;
      }
    }
  }
  facts.loop = walk.loopPoint;
  // Without a loop, passSamples keeps its initial value.
  if (walk.Loops()) facts.passSamples = pc::TimerTickSample(walk.loopPoint->tick);
  facts.renderSamples = plan.endSample;
  return facts;
}

}  // namespace render
