#pragma once
// What the program writes to the display adapter's ports, for the tests that set the border or
// the DAC as the program does.
#include <cstdint>

#include "pc/machine.h"

namespace qt_test {

// The overscan (border) colour, through the attribute controller with the display kept on.
inline void SetBorder(pc::Machine& machine, uint8_t colour) {
  machine.Out(pc::kAttributePort, pc::kOverscanRegister | pc::kAttributeVideoOn);
  machine.Out(pc::kAttributePort, colour);
}

// One DAC entry, 6 bits per component.
inline void SetDac(pc::Machine& machine, uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  machine.Out(pc::kDacWriteIndexPort, index);
  machine.Out(pc::kDacDataPort, r);
  machine.Out(pc::kDacDataPort, g);
  machine.Out(pc::kDacDataPort, b);
}

}  // namespace qt_test
