#pragma once
// The display adapter's fixed numbers: the BIOS video modes, where each keeps its picture, and
// the VGA ports. The program logic writes the ports itself, as the DOS program did.
#include <cstdint>

namespace pc {

// BIOS video modes (the mode byte at 0040h:0049h).
inline constexpr uint8_t kColourTextMode = 3;   // 80x25 text, 16 colours
inline constexpr uint8_t kMonoTextMode = 7;     // 80x25 text on the monochrome adapter
inline constexpr uint8_t kGraphicsMode = 0x13;  // 320x200, 256 colours

inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr uint16_t kGraphicsSegment = 0xA000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextScreenBytes = kTextColumns * kTextRows * 2;  // 4,000
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr int kGraphicsBytes = kGraphicsWidth * kGraphicsHeight;  // 64,000

// The text memory of a mode: the monochrome adapter's segment in mode 7, the colour one in
// every other.
constexpr uint16_t TextSegmentFor(uint8_t mode) {
  return mode == kMonoTextMode ? kMonoTextSegment : kColourTextSegment;
}

// VGA ports.
inline constexpr uint16_t kAttributePort = 0x3C0;      // index and data in turn (a flip-flop)
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;  // DAC: the entry to write
inline constexpr uint16_t kDacDataPort = 0x3C9;        // DAC: red, green, blue in turn
inline constexpr uint16_t kColourCrtcPort = 0x3D4;     // CRT controller's index port
inline constexpr uint16_t kMonoCrtcPort = 0x3B4;
inline constexpr uint16_t kInputStatusFromCrtc = 6;  // input status 1: CRTC port + 6
inline constexpr uint16_t kColourInputStatusPort = kColourCrtcPort + kInputStatusFromCrtc;
inline constexpr uint16_t kMonoInputStatusPort = kMonoCrtcPort + kInputStatusFromCrtc;

// The CRT controller of a mode, as the BIOS records it at 0040h:0063h.
constexpr uint16_t CrtcPortFor(uint8_t mode) {
  return mode == kMonoTextMode ? kMonoCrtcPort : kColourCrtcPort;
}

// Attribute controller: an index written with this bit set gives the palette back to the
// screen; register 11h is the overscan (border) colour.
inline constexpr uint8_t kAttributeVideoOn = 0x20;
inline constexpr uint8_t kOverscanRegister = 0x11;

}  // namespace pc
