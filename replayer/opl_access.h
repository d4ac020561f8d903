#pragma once
// Register access to the OPL2 behind the machine's port bus: the write, the chip probe, the
// reset, and the tables that map channels and notes to registers.
#include <array>
#include <cstdint>
#include <optional>

#include "opl/registers.h"
#include "pc/machine.h"

namespace replayer {

inline constexpr int kChannels = 9;

// AdLib-compatible cards sit at one of these base ports; 388h is the AdLib's own.
inline constexpr uint16_t kDefaultOplPort = 0x388;
inline constexpr std::array<uint16_t, 9> ProbePorts = {0x388, 0x218, 0x228, 0x238, 0x248,
                                                       0x258, 0x268, 0x288, 0x338};
// DetectOpl's answer when no chip answered.
inline constexpr uint16_t kNoOplFound = 0x00FF;

// Operator register offsets of each melodic channel (the OPL2's fixed slot layout).
struct OperatorPair {
  uint8_t carrier;
  uint8_t modulator;
};
inline constexpr std::array<OperatorPair, kChannels> OperatorTable = {{{0x03, 0x00},
                                                                       {0x04, 0x01},
                                                                       {0x05, 0x02},
                                                                       {0x0B, 0x08},
                                                                       {0x0C, 0x09},
                                                                       {0x0D, 0x0A},
                                                                       {0x13, 0x10},
                                                                       {0x14, 0x11},
                                                                       {0x15, 0x12}}};

// Key-on bit (bit 5 of register B0h once the word is split) plus the 10-bit F-number of each
// semitone of a block.
inline constexpr uint16_t kKeyOnWordBit = opl::reg::KeyBlock::kKeyOn << 8;
inline constexpr std::array<uint16_t, 12> FNumberTable = {
    0x216B, 0x2181, 0x2198, 0x21B0, 0x21CA, 0x21E5, 0x2202, 0x2220, 0x2241, 0x2263, 0x2287, 0x22AE};

// The chip's register numbers and fields.
namespace reg = opl::reg;

// Status bits 7-5 of the probe: interrupt and timer 1 flags set, timer 2 flag clear.
inline constexpr uint8_t kStatusFlagsMask =
    reg::kStatusIrq | reg::kStatusTimer1 | reg::kStatusTimer2;
inline constexpr uint8_t kStatusTimer1Expired = reg::kStatusIrq | reg::kStatusTimer1;

// Input status register of the display: bit 0 display disabled (blanking), bit 3 vertical
// retrace. The CRT controller's base port (BIOS word 0040h:0063h) plus 6.
inline constexpr uint8_t kStatusBlanking = 0x01;
inline constexpr uint8_t kStatusRetrace = 0x08;

class OplAccess {
 public:
  explicit OplAccess(pc::Machine& machine) : machine_(machine) {}

  uint16_t OplPort() const { return oplPort_; }
  void SetOplPort(uint16_t port) { oplPort_ = port; }
  // The register number, then the value, as one unit under the machine lock. The chip
  // emulation applies the card's bus timing itself, so no delay reads are made here.
  void OplWrite(uint8_t reg, uint8_t value);
  // Probes the given port, or every ProbePorts entry when port is 0. Returns the port where
  // the chip answered the timer test, or nullopt (OplPort then holds the last candidate).
  std::optional<uint16_t> Probe(uint16_t port);
  // Timers stopped, every register 20h-DFh cleared; wave select E0h-F5h left alone.
  void OplReset();

  // The display's input status port, taken afresh from the BIOS data area.
  uint16_t TakeStatusPort();
  // Reads the status port until the bits read as wanted (all clear, or any set). Bounded, so
  // a display that never shows the state cannot hold a tick.
  void WaitStatus(uint8_t bits, bool set);

 private:
  bool ProbeOne(uint16_t candidate);
  void WaitFrames(int frames);

  pc::Machine& machine_;
  uint16_t oplPort_ = kDefaultOplPort;
  uint16_t statusPort_ = pc::kColourInputStatusPort;
};

}  // namespace replayer
