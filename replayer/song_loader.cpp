/*
 * Turns an open source, or a file opened by name, into an image built from one byte vector. The
 * file path opens the file, wraps it in an adapter and hands it to the general reader, which lets
 * the reported size choose between refusing, reading in chunks and reading once. Outcomes a caller
 * can handle come back as nullopt, while I/O errors go to pc::RunError with the site of the
 * failing step.
 */
#include "replayer/song_loader.h"

#include <memory>
#include <vector>

#include "pc/dos.h"
#include "pc/runtime.h"
#include "safety/error_sites.h"

namespace replayer {

namespace {

class DosFileSource final : public SongSource {
 public:
  explicit DosFileSource(std::unique_ptr<pc::dos::File> file) : file_(std::move(file)) {}
  int64_t Size() override { return file_->Size(); }
  int64_t Read(void* buffer, int64_t n) override { return file_->Read(buffer, n); }
  bool Close() override { return file_->Close(); }

 private:
  std::unique_ptr<pc::dos::File> file_;  // its destructor closes it on every way out
};

}  // namespace

std::optional<SongImage> ReadSongImage(SongSource& source) {
  const int64_t size = source.Size();
  if (size < 0) pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongSize);
  if (size > static_cast<int64_t>(SongImage::kMaxSongBytes)) {
    if (!source.Close()) pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongClose);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size == 0) {
    // A pipe reports no size: its bytes are read up to the end, or until the limit is passed.
    constexpr int64_t kChunk = 65536;
    for (;;) {
      const size_t have = bytes.size();
      bytes.resize(have + kChunk);
      const int64_t got = source.Read(bytes.data() + have, kChunk);
      if (got < 0) pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongRead);
      // A short read is normal here, unlike in the sized branch. With have at 65536 and got at 10,
      // the vector shrinks to 65546 bytes and the next read lands right behind them.
      bytes.resize(have + static_cast<size_t>(got));
      if (got == 0) break;
      // Tested after each chunk, so the vector exceeds the limit by at most one chunk; exactly
      // kMaxSongBytes still passes.
      if (bytes.size() > SongImage::kMaxSongBytes) {
        if (!source.Close()) pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongClose);
        return std::nullopt;
      }
    }
  } else if (source.Read(bytes.data(), size) != size) {
    pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongRead);
  }
  if (!source.Close()) pc::RunError(safety::kRunErrorDiskRead, safety::kSiteLoadSongClose);
  return SongImage(std::move(bytes));
}

std::optional<SongImage> ReadSongFile(const std::string& fileName) {
  if (fileName.empty()) return std::nullopt;
  int error = 0;
  std::unique_ptr<pc::dos::File> file = pc::dos::File::Open(fileName, error);
  if (!file) return std::nullopt;
  DosFileSource source(std::move(file));
  return ReadSongImage(source);
}

}  // namespace replayer
