/*
 * Builds the emulator core and puts the public Ym3812 class in front of it. Ym3812 owns one
 * detail::Chip and hands each write, status read and render straight to it, keeping only the
 * spacing and run path itself. Reset uses those two to build a new Chip in place of the old one,
 * so no chip state carries over.
 */
#include "opl/ym3812.h"

#include <memory>

#include "opl/chip.h"

namespace opl {
namespace detail {

namespace {

// Noise register at the start of the first frame run: 18 * 4 + 2 steps from 0.
constexpr int kNoiseStepsAtStart = 18 * 4 + 2;

}  // namespace

// A spacing of 0 is raised to 1 here, while Ym3812 keeps and reports the value it was given.
Chip::Chip(unsigned spacing, RunPath path)
    : tables_(GetTables()),
      spacing_(std::max(1u, spacing)),
      reference_(path == RunPath::kReference) {
  writes_.resize(Ym3812::kWriteQueueStartCapacity);
  // Takes 18 * 4 + 2 = 74 steps, so the noise is in its starting phase before the first frame
  // runs.
  for (int i = 0; i < kNoiseStepsAtStart; ++i) noise_ = detail::NoiseStep(noise_);
  PrepareAll();
}

}  // namespace detail

Ym3812::Ym3812(unsigned writeSpacingSamples, RunPath path)
    : spacing_samples_(writeSpacingSamples),
      path_(path),
      chip_(std::make_unique<detail::Chip>(writeSpacingSamples, path)) {}
// Defined here, where Chip is a complete type, since the header only declares it and unique_ptr
// needs the full type to delete it.
Ym3812::~Ym3812() = default;
// The moved-from object has no chip left: calls that forward to it are invalid until it is
// assigned to or Reset, which still has the spacing and path to build from.
Ym3812::Ym3812(Ym3812&&) noexcept = default;
Ym3812& Ym3812::operator=(Ym3812&&) noexcept = default;

// The new chip is complete before the old one is destroyed, so if its construction throws, the old
// one stays in place.
void Ym3812::Reset() {
  chip_ = std::make_unique<detail::Chip>(spacing_samples_, path_);
}
void Ym3812::Write(uint8_t reg, uint8_t value) {
  chip_->Write(reg, value);
}
uint8_t Ym3812::ReadStatus() {
  return chip_->ReadStatus();
}
void Ym3812::Render(int16_t* out, size_t n) {
  chip_->Render(out, n);
}
uint64_t Ym3812::SamplesRendered() const {
  return chip_->SamplesRendered();
}
size_t Ym3812::PendingWrites() const {
  return chip_->PendingWrites();
}

}  // namespace opl
