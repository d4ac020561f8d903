// The counters that run with the frames: L, the envelope counter, the tremolo, timers 1 and 2,
// and the status they give.
#include "opl/chip.h"

namespace opl::detail {

// 04h: flag reset, masks and the start bits.
void Chip::WriteTimerControl(reg::TimerControl c) {
  if (c.ResetFlags()) {  // bit 7 clears both flags and changes nothing else
    timers_[0].flag = timers_[1].flag = false;
    return;
  }
  timers_[0].masked = c.MaskTimer1();
  timers_[1].masked = c.MaskTimer2();
  for (Timer& t : timers_) {
    if (t.masked) t.flag = false;
  }
  // Quirk: timer 1's start bit is sampled at the end of the frame, timer 2 loads at once.
  timer1_start_ = c.StartTimer1();
  Timer& t2 = timers_[1];
  if (c.StartTimer2() && !t2.running) {
    t2.running = true;
    t2.count = t2.reload;
  } else if (!c.StartTimer2()) {
    t2.running = false;
    t2.count = 0;
  }
}

// The end of a frame for everything outside the slots: timers, envelope counter, L.
void Chip::AdvanceCounters() {
  // Timers: timer 1 steps every 4 frames, timer 2 every 16, both in step with L.
  if (TimersActive()) {
    const auto step = [](Timer& t) {
      if (++t.count > 255) {
        t.count = t.reload;
        if (!t.masked) t.flag = true;
        return true;
      }
      return false;
    };
    Timer& t1 = timers_[0];
    bool t1_loaded = false;
    if (t1.running && (lfo_ & 3) == 3) t1_loaded = step(t1);
    if (timers_[1].running && (lfo_ & 15) == 15) step(timers_[1]);
    if (timer1_start_ && !t1.running) {
      t1.running = true;
      t1.count = t1.reload;
      t1_loaded = true;
    } else if (!timer1_start_) {
      t1.running = false;
      t1.count = 0;
    }
    if (t1_loaded && split_.CompositeSine()) csm_key_frame_ = frame_ + 2;
  }
  if (test_.HoldLfo()) {
    if (IsCountingFrame(lfo_)) {
      AdvanceEnvelopeCount(envelope_counter_, envelope_carry_, 1);
    }
    ++frame_;
    lfo_ = 0;
    tremolo_step_ = 0;
    noise_ = (1u << 23) - 1;
    noise_frame_ = frame_;
  } else {
    CountFrames(1);
  }
}

// The end of `frames` frames for what every frame moves: E after each counting frame (L even),
// L, and the tremolo, one step along its triangle each time L reaches 64k + 1.
void Chip::CountFrames(uint64_t frames) {
  if (frames == 0) return;
  const uint64_t counting = IsCountingFrame(lfo_) ? (frames + 1) / 2 : frames / 2;
  AdvanceEnvelopeCount(envelope_counter_, envelope_carry_, counting);
  // The frames end at L = lfo_ + 1 ... lfo_ + frames; the first of them at 64k + 1 is `first`.
  const uint64_t first = (64 - (lfo_ & 63)) & 63;
  if (frames > first) {
    const uint64_t steps = (frames - 1 - first) / 64 + 1;
    tremolo_step_ = static_cast<uint32_t>((tremolo_step_ + steps) % kTremoloSteps);
  }
  lfo_ += static_cast<uint32_t>(frames);
  frame_ += frames;
}

uint8_t Chip::ReadStatus() const {
  const bool f1 = timers_[0].flag;
  const bool f2 = timers_[1].flag;
  return static_cast<uint8_t>(((f1 || f2) ? reg::kStatusIrq : 0) | (f1 ? reg::kStatusTimer1 : 0) |
                              (f2 ? reg::kStatusTimer2 : 0));
}

}  // namespace opl::detail
