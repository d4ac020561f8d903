/*
 * Stamps each register write with the sample at which the paced bus takes it, and derives the
 * backlog from that same bus time.
 */
#include "pc/opl_write_capture.h"

#include <algorithm>

namespace pc {

void OplWriteCapture::Write(uint8_t reg, uint8_t value) {
  uint64_t at = 0;
  if (started_) {
    at = std::max(machine_.Now(), busFree_);
    busFree_ = at + spacing_;
  }
  writes_.push_back({at, reg, value});
  registers_[reg] = value;
}

size_t OplWriteCapture::PendingWrites() const {
  const uint64_t now = machine_.Now();
  if (busFree_ <= now || spacing_ == 0) return 0;
  // Rounds up: 5 samples left at a spacing of 2 count as 3 writes.
  return static_cast<size_t>((busFree_ - now + spacing_ - 1) / spacing_);
}

void OplWriteCapture::Render(int16_t* out, size_t n) {
  started_ = true;
  if (out) std::fill(out, out + n, int16_t{0});
}

}  // namespace pc
