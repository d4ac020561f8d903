// A block of frames between events: which frames step which envelope rates, and the buffers the
// kernels share.
#pragma once

#include "opl/chip.h"

namespace opl::detail {

// A block's frames: each frame's step table, and which frames can step at all, by rate. Most
// frames step no operator's envelope, so the kernels run those without looking. Which rates step
// in which table comes from the step tables themselves (Tables::stepping_tables).
class BlockTiming {
 public:
  explicit BlockTiming(const Tables& tables) : tables_(tables) {}

  size_t frames = 0;
  std::array<const uint8_t*, kMaxBlockFrames> steps;  // valid for frames [0, frames)

  // Frames in which an operator at step-table column `rate` steps (or, in the event column, runs
  // its state machine). Asked again after every checked frame, so the answer is kept per rate.
  uint64_t StepFrames(uint32_t rate) const {
    const uint64_t rate_bit = uint64_t{1} << (rate % 64);
    uint64_t& known = rates_known_[rate / 64];
    if (known & rate_bit) return step_frames_[rate];
    uint64_t m = 0;
    for (size_t w = 0; w < 2; ++w) {
      for (uint64_t ids = tables_used_[w] & tables_.stepping_tables[rate][w]; ids != 0;
           ids &= ids - 1) {
        m |= frames_of_table_[64 * w + static_cast<size_t>(std::countr_zero(ids))];
      }
    }
    known |= rate_bit;
    step_frames_[rate] = m;
    return m;
  }

  // The step tables of `frames` frames from the one with LFO count `lfo` and envelope counter
  // `counter` (with `carry` pending) on.
  void Fill(size_t frame_count, uint32_t lfo, uint32_t counter, bool carry) {
    assert(frame_count >= 1 && frame_count <= kMaxBlockFrames);
    frames = frame_count;
    size_t f = 0;
    // E moves on after each counting frame; the non-counting frame after it sees the new value.
    if (!IsCountingFrame(lfo)) Add(f++, detail::EnvelopeTableId(false, counter));
    while (f < frame_count) {
      Add(f++, detail::EnvelopeTableId(true, counter));
      AdvanceEnvelopeCount(counter, carry, 1);
      if (f < frame_count) Add(f++, detail::EnvelopeTableId(false, counter));
    }
  }

 private:
  void Add(size_t f, int table) {
    const auto id = static_cast<size_t>(table);
    steps[f] = tables_.envelope_step[id].data();
    tables_used_[id / 64] |= uint64_t{1} << (id % 64);
    frames_of_table_[id] |= uint64_t{1} << f;
  }

 private:
  const Tables& tables_;
  std::array<uint64_t, 2> tables_used_{};
  std::array<uint64_t, detail::kEnvelopeTables> frames_of_table_{};
  mutable std::array<uint64_t, 2> rates_known_{};
  mutable std::array<uint64_t, detail::kRateCount + 1> step_frames_;  // valid where known
};

// Outside rhythm mode a block runs in two passes: every running modulator over all frames,
// keeping its values, then every running carrier. Each kernel keeps one operator's state in
// locals; nothing but the operator's own envelope changes inside a block.
struct BlockBuffers {
  int32_t* sums;  // sums[f] is sample f; the carriers of channels 6-8 add to sums[f + 1]
  std::array<std::array<int32_t, kMaxBlockFrames>, kChannels> mod_values;
};

}  // namespace opl::detail
