// The register-log reader of the chip tools on arbitrary text: no crash, and what it accepts
// it accepts whole.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "opl/register_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  opl::RegisterLog log = opl::ParseRegisterLog(text);
  if (!log.ok && log.error_line == 0) std::abort();
  if (log.ok) {
    for (const opl::LogWrite& w : log.writes) {
      if (w.tick > opl::kMaxLogTick) std::abort();
    }
  }
  return 0;
}
