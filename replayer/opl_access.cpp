#include "replayer/opl_access.h"

#include <mutex>

namespace replayer {

namespace {
// Enough reads for the virtual display's status register to show any edge several times.
constexpr int kMaxStatusReads = 64;
}  // namespace

void OplAccess::OplWrite(uint8_t reg, uint8_t value) {
  // Without a chip at the port the write reaches nothing (a song walk): no lock to take.
  if (!machine_.Opl().Claims(oplPort_) && !machine_.Opl().Claims(oplPort_ + 1)) return;
  std::lock_guard guard(machine_.Lock());
  machine_.Out(oplPort_, reg);
  machine_.Out(static_cast<uint16_t>(oplPort_ + 1), value);
}

std::optional<uint16_t> OplAccess::Probe(uint16_t port) {
  if (port != 0) {
    if (ProbeOne(port)) return port;
    return std::nullopt;
  }
  for (uint16_t candidate : ProbePorts) {
    if (ProbeOne(candidate)) return candidate;
  }
  return std::nullopt;
}

bool OplAccess::ProbeOne(uint16_t candidate) {
  oplPort_ = candidate;
  WaitFrames(2);
  OplWrite(reg::kTimerControl, 0x60);  // mask and stop both timers
  OplWrite(reg::kTimerControl, 0x80);  // clear the interrupt flags
  uint8_t first = machine_.In(oplPort_) & kStatusFlagsMask;
  OplWrite(reg::kTimer1, 0xFF);        // one step until timer 1 runs out
  OplWrite(reg::kTimerControl, 0x21);  // start timer 1, mask timer 2
  WaitFrames(2);
  uint8_t second = machine_.In(oplPort_) & kStatusFlagsMask;
  OplWrite(reg::kTimerControl, 0x60);
  OplWrite(reg::kTimerControl, 0x80);
  return first == 0x00 && second == kStatusTimer1Expired;
}

void OplAccess::WaitFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    TakeStatusPort();
    machine_.WaitRetrace();
  }
}

void OplAccess::OplReset() {
  std::lock_guard guard(machine_.Lock());
  OplWrite(reg::kTest, 0x40);
  OplWrite(reg::kTimerControl, 0x00);
  OplWrite(reg::kKeyboardSplit, 0x00);
  for (int r = 0x20; r <= 0xDF; ++r) OplWrite(static_cast<uint8_t>(r), 0x00);
}

uint16_t OplAccess::TakeStatusPort() {
  const auto& bios = machine_.BiosData();
  uint16_t crtc = static_cast<uint16_t>(bios[pc::kBiosCrtcBase] | bios[pc::kBiosCrtcBase + 1] << 8);
  statusPort_ = static_cast<uint16_t>(crtc + pc::kInputStatusFromCrtc);
  return statusPort_;
}

void OplAccess::WaitStatus(uint8_t bits, bool set) {
  for (int reads = 0; reads < kMaxStatusReads; ++reads) {
    if (((machine_.In(statusPort_) & bits) != 0) == set) return;
  }
}

}  // namespace replayer
