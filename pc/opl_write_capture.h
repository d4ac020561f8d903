#pragma once
// A stand-in for the chip behind the card, for runs that want the register writes and no sound
// (VGM export): nothing is emulated, each write is kept with the native sample before which
// the chip would take it, and the register file is kept as written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/opl_bus.h"

namespace pc {

struct TimedOplWrite {
  uint64_t chipSample;  // native sample before which the write goes in (0: the start-up writes)
  uint8_t reg;
  uint8_t value;
};

class OplWriteCapture final : public OplChip {
 public:
  // The times are the machine's clock: the capture makes no samples, so the machine skips them.
  OplWriteCapture(const Machine& machine, unsigned writeSpacingSamples)
      : machine_(machine), spacing_(writeSpacingSamples) {}

  // The chip's bus timing: the writes issued before the start-up preamble closes take no bus
  // time and go in before sample 0; every later one when the bus is free, at the sample it is
  // issued or the spacing after the write before it.
  void Write(uint8_t reg, uint8_t value) override;
  size_t PendingWrites() const override;
  // The replay issues a few hundred writes at a time at most, far below the card's queue, so
  // none is ever dropped.
  uint64_t DroppedWrites() const override { return 0; }
  // Timers never run: no flag is ever set.
  uint8_t ReadStatus() override { return 0; }
  // Silence; the first call closes the start-up preamble, as on the chip.
  void Render(int16_t* out, size_t n) override;
  bool Silent() const override { return true; }

  const std::vector<TimedOplWrite>& Writes() const { return writes_; }
  const std::array<uint8_t, 256>& Registers() const { return registers_; }

 private:
  const Machine& machine_;
  unsigned spacing_;
  bool started_ = false;  // the preamble closed
  uint64_t busFree_ = 0;  // the first sample at which the card takes another write
  std::vector<TimedOplWrite> writes_;
  std::array<uint8_t, 256> registers_{};
};

}  // namespace pc
