#pragma once
// The keyboard as the BIOS keeps it: key events from the host and the buffer of 16-bit codes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

// Make codes of scan code set 1 (the keyboard controller's translated set); a release
// reports the make code with kScanReleased set.
inline constexpr uint8_t kScanReleased = 0x80;
inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanTwo = 0x03;
inline constexpr uint8_t kScanBackspace = 0x0E;
inline constexpr uint8_t kScanTab = 0x0F;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanF1 = 0x3B;  // F1-F10 follow one another
inline constexpr uint8_t kScanF11 = 0x57;
inline constexpr uint8_t kScanF12 = 0x58;
inline constexpr uint8_t kScanC = 0x2E;
inline constexpr uint8_t kScanAlt = 0x38;
inline constexpr uint8_t kScanScrollLock = 0x46;  // with Ctrl: Break
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanPgUp = 0x49;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanPgDn = 0x51;
inline constexpr uint8_t kScanInsert = 0x52;
inline constexpr uint8_t kScanDelete = 0x53;

// Key codes as the program reads them: the character in the low byte; an extended key has 0
// there and its scan code in the high byte.
inline constexpr uint16_t kKeyEsc = 0x001B;
inline constexpr uint16_t kKeyEnter = 0x000D;
inline constexpr uint16_t kKeyF1 = kScanF1 << 8;
inline constexpr uint16_t kKeyUp = kScanUp << 8;
inline constexpr uint16_t kKeyDown = kScanDown << 8;
inline constexpr uint16_t kKeyPgUp = kScanPgUp << 8;
inline constexpr uint16_t kKeyPgDn = kScanPgDn << 8;
inline constexpr uint16_t kKeyHome = kScanHome << 8;
inline constexpr uint16_t kKeyEnd = kScanEnd << 8;

// Shift state bits of BIOS byte 0040:0017.
inline constexpr uint8_t kShiftRight = 0x01;
inline constexpr uint8_t kShiftLeft = 0x02;
inline constexpr uint8_t kShiftCtrl = 0x04;
inline constexpr uint8_t kShiftAlt = 0x08;

// One keyboard interrupt: what the keyboard controller reports at port 60h, the shift state
// that goes with it, and the code that the BIOS puts into the buffer for it (0 for none).
// Hosts that only know characters send a press with the code and the scan code they know.
struct KeyEvent {
  uint8_t scanCode = 0;    // make code, or make code + 80h for a release
  uint8_t shiftState = 0;  // the BIOS shift byte while this event is handled
  uint16_t biosCode = 0;   // character | scan code << 8 as the BIOS buffers it, 0 = nothing
  uint8_t altKeypad = 0;   // the Alt + keypad accumulator after this event (0 = none)
};

// The BIOS type-ahead buffer. Keys that arrive while it is full are dropped, as the BIOS does.
class KeyBuffer {
 public:
  static constexpr size_t kCapacity = 32;
  bool Waiting() const { return head_ != tail_; }
  bool Push(uint16_t code) {
    size_t next = (tail_ + 1) % kCapacity;
    if (next == head_) return false;
    codes_[tail_] = code;
    tail_ = next;
    return true;
  }
  uint16_t Peek() const { return codes_[head_]; }
  uint16_t Pop() {
    uint16_t code = codes_[head_];
    head_ = (head_ + 1) % kCapacity;
    return code;
  }
  void Clear() { head_ = tail_ = 0; }

 private:
  std::array<uint16_t, kCapacity> codes_{};
  size_t head_ = 0, tail_ = 0;
};

}  // namespace pc
