#include "app/count_orders.h"

#include "pc/dos.h"

namespace app {

namespace {
constexpr int64_t kSecondOrderEntry = 1537;  // the order list starts at byte 1536
constexpr uint8_t kOrderEndMark = 0xFF;
}  // namespace

uint8_t CountOrders(const std::string& fileName) {
  int error = 0;
  std::unique_ptr<pc::dos::File> file = pc::dos::File::Open(fileName, error);
  if (!file) return 0;
  uint8_t count = 0;
  if (file->Seek(kSecondOrderEntry)) {
    uint8_t byte = 0;
    while (file->Read(&byte, 1) == 1) {
      ++count;
      if (byte == kOrderEndMark) break;
    }
  }
  file->Close();
  return count;
}

}  // namespace app
