// The virtual PC's sound card holds this project's YM3812 emulator.
#include <memory>

#include "opl/ym3812.h"
#include "pc/opl_bus.h"

namespace pc {

namespace {

class Ym3812Chip final : public OplChip {
 public:
  explicit Ym3812Chip(unsigned writeSpacingSamples) : chip_(writeSpacingSamples) {}
  void Write(uint8_t reg, uint8_t value) override { chip_.Write(reg, value); }
  uint8_t ReadStatus() override { return chip_.ReadStatus(); }
  void Render(int16_t* out, size_t n) override { chip_.Render(out, n); }

 private:
  opl::Ym3812 chip_;
};

}  // namespace

std::unique_ptr<OplChip> MakeYm3812(unsigned writeSpacingSamples) {
  return std::make_unique<Ym3812Chip>(writeSpacingSamples);
}

}  // namespace pc
