/*
 * Passes rendering to the attached chip; without one, writes n zero samples.
 */
#include "pc/opl_bus.h"

#include <algorithm>

namespace pc {

void OplBus::Render(int16_t* out, size_t n) {
  if (chip_) {
    chip_->Render(out, n);
  } else {
    std::fill(out, out + n, int16_t{0});
  }
}

}  // namespace pc
