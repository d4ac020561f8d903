// The virtual PC's sound card holds this project's YM3812 emulator.
#include <memory>

#include "opl/ym3812.h"
#include "pc/opl_bus.h"

namespace pc {

namespace {

class Ym3812Chip final : public OplChip {
 public:
  explicit Ym3812Chip(unsigned writeSpacingSamples) : chip_(writeSpacingSamples) {}
  void Write(uint8_t reg, uint8_t value) override {
    // The emulator starts with room for kOplWriteQueueCapacity writes and grows only past it;
    // holding the queue to that keeps every write free of allocation.
    if (chip_.PendingWrites() >= kOplWriteQueueCapacity) {
      ++dropped_;
      return;
    }
    chip_.Write(reg, value);
  }
  size_t PendingWrites() const override { return chip_.PendingWrites(); }
  uint64_t DroppedWrites() const override { return dropped_; }
  uint8_t ReadStatus() override { return chip_.ReadStatus(); }
  void Render(int16_t* out, size_t n) override { chip_.Render(out, n); }

 private:
  opl::Ym3812 chip_;
  uint64_t dropped_ = 0;
};

}  // namespace

std::unique_ptr<OplChip> MakeYm3812(unsigned writeSpacingSamples) {
  return std::make_unique<Ym3812Chip>(writeSpacingSamples);
}

}  // namespace pc
