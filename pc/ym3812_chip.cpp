// Stand-in until the emulator lands: a silent chip whose timer 1 answers the probe.
#include <cstdint>
#include <memory>

#include "pc/opl_bus.h"

namespace pc {

namespace {

class SilentTimerChip final : public OplChip {
 public:
  void Write(uint8_t reg, uint8_t value) override {
    if (reg == 0x02) timer1Start_ = value;
    if (reg != 0x04) return;
    if (value & 0x80) {
      status_ = 0;
      return;
    }
    masked1_ = value & 0x40;
    if (masked1_) status_ &= static_cast<uint8_t>(~0x40);
    running1_ = value & 0x01;
    count1_ = timer1Start_;
  }
  uint8_t ReadStatus() override {
    return static_cast<uint8_t>(status_ | ((status_ & 0x60) ? 0x80 : 0));
  }
  void Render(int16_t* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      out[i] = 0;
      // Timer 1 steps every 4 samples (80 us).
      if (running1_ && ++phase_ % 4 == 0 && ++count1_ == 0) {
        count1_ = timer1Start_;
        if (!masked1_) status_ |= 0x40;
      }
    }
  }

 private:
  uint8_t timer1Start_ = 0, count1_ = 0, status_ = 0;
  bool masked1_ = false, running1_ = false;
  uint64_t phase_ = 0;
};

}  // namespace

std::unique_ptr<OplChip> MakeYm3812(unsigned /*writeSpacingSamples*/) {
  return std::make_unique<SilentTimerChip>();
}

}  // namespace pc
