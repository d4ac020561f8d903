#pragma once
// The sound card's two I/O ports and the chip behind them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "opl/ym3812.h"

namespace pc {

// Writes issued but not yet gone in that the card holds: a fixed ring, so a write never
// allocates. The busiest replay tick issues about 200 writes and a song's start about 310 (two
// samples of bus time each), so a full queue means a writer that issues thousands of writes
// while no time passes; the card then drops the newest write and counts it.
inline constexpr size_t kOplWriteQueueCapacity = opl::Ym3812::kWriteQueueStartCapacity;

// The FM chip as the port bus sees it. Calls come with the machine lock held.
class OplChip {
 public:
  virtual ~OplChip() = default;
  // A register write issued now; the chip applies the card's bus timing itself. With
  // kOplWriteQueueCapacity writes pending, the write is dropped.
  virtual void Write(uint8_t reg, uint8_t value) = 0;
  virtual size_t PendingWrites() const = 0;
  // Writes dropped because the queue was full.
  virtual uint64_t DroppedWrites() const = 0;
  virtual uint8_t ReadStatus() = 0;
  virtual void Render(int16_t* out, size_t n) = 0;
  // A stand-in that makes no sound: the machine may move the clock on without rendering.
  virtual bool Silent() const { return false; }
};

// The YM3812 emulator of this project.
std::unique_ptr<OplChip> MakeYm3812(unsigned writeSpacingSamples);

class OplBus {
 public:
  using WriteObserver = std::function<void(uint8_t reg, uint8_t value)>;

  void Attach(std::unique_ptr<OplChip> chip, std::optional<uint16_t> basePort) {
    chip_ = std::move(chip);
    base_ = basePort;
  }
  std::optional<uint16_t> BasePort() const { return base_; }
  bool HasChip() const { return chip_ && base_.has_value(); }
  // Nothing at the port makes sound.
  bool Silent() const { return !HasChip() || chip_->Silent(); }
  // Sees every register write in the order it reaches the chip (register logs, tests).
  void SetWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

  bool Claims(uint16_t port) const { return base_ && (port == *base_ || port == *base_ + 1); }
  void Out(uint16_t port, uint8_t value) {
    if (port == *base_) {
      index_ = value;
      return;
    }
    if (observer_) observer_(index_, value);
    chip_->Write(index_, value);
  }
  uint8_t In(uint16_t port) { return port == *base_ ? chip_->ReadStatus() : 0xFF; }
  void Render(int16_t* out, size_t n);

 private:
  std::unique_ptr<OplChip> chip_;
  std::optional<uint16_t> base_;
  uint8_t index_ = 0;
  WriteObserver observer_;
};

}  // namespace pc
