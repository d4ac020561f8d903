/*
 * Measures a song's order list by reading its file byte by byte.
 */
#include "app/count_orders.h"

#include "pc/dos.h"
#include "replayer/song_format.h"

namespace app {

namespace {
// Skipping the first entry makes up for counting the end mark: entries 5, 6, FFh give two reads
// and the answer 2.
constexpr int64_t kSecondOrderEntry = replayer::kOrderListOffset + 1;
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
      if (byte == replayer::kOrderEnd) break;
    }
  }
  file->Close();
  return count;
}

}  // namespace app
