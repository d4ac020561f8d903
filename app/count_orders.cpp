#include "app/count_orders.h"

#include <algorithm>
#include <array>

#include "pc/dos.h"
#include "replayer/song_format.h"

namespace app {

namespace {
constexpr int64_t kSecondOrderEntry = replayer::kOrderListOffset + 1;
constexpr size_t kBlockBytes = 4096;
}  // namespace

uint8_t CountOrders(const std::string& fileName) {
  int error = 0;
  std::unique_ptr<pc::dos::File> file = pc::dos::File::Open(fileName, error);
  if (!file) return 0;
  // Read in blocks: a damaged file without the end mark can be megabytes long.
  uint8_t count = 0;
  if (file->Seek(kSecondOrderEntry)) {
    std::array<uint8_t, kBlockBytes> block{};
    bool ended = false;
    while (!ended) {
      const int64_t got = file->Read(block.data(), static_cast<int64_t>(block.size()));
      if (got <= 0) break;
      const uint8_t* begin = block.data();
      const uint8_t* end = begin + got;
      const uint8_t* mark = std::find(begin, end, replayer::kOrderEnd);
      ended = mark != end;
      // Counted in 8 bits, so only the count modulo 256 is kept.
      count = static_cast<uint8_t>(count + (mark - begin) + (ended ? 1 : 0));
    }
  }
  file->Close();
  return count;
}

}  // namespace app
