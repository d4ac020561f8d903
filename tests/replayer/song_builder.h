#pragma once
#include <unistd.h>
// Lays out instruments, order list and pattern cells into the bytes of a song file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace replayer::test {

// The files a test process writes go to one folder of its own, removed when the process ends
// (CTest runs each case as a process of its own, so the names never meet).
inline std::filesystem::path ProcessTempFolder() {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / ("qt_test_" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

using InstrumentBytes = std::array<uint8_t, 12>;

class SongBuilder {
 public:
  static constexpr size_t kOrderList = 1536;
  static constexpr size_t kPatterns = 1587;

  // Order entries from position 0; the rest of the 51 stay FFh (end of song).
  explicit SongBuilder(int patterns = 1)
      : bytes_(kPatterns + 1152 * static_cast<size_t>(patterns)) {
    for (size_t i = 0; i < 51; ++i) bytes_[kOrderList + i] = 0xFF;
    bytes_[kOrderList] = 0x00;
  }
  SongBuilder& Instrument(int i, const InstrumentBytes& record) {
    for (size_t k = 0; k < 12; ++k) bytes_[12 * static_cast<size_t>(i) + k] = record[k];
    return *this;
  }
  SongBuilder& Orders(const std::vector<uint8_t>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) bytes_[kOrderList + i] = entries[i];
    return *this;
  }
  SongBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    size_t at = kPatterns + 1152 * static_cast<size_t>(pattern) + 18 * static_cast<size_t>(row) +
                2 * static_cast<size_t>(channel);
    bytes_.at(at) = note;
    bytes_.at(at + 1) = effect;
    return *this;
  }
  SongBuilder& Truncate(size_t size) {
    bytes_.resize(size);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // Writes the song to a file in the process's temporary folder; returns its path.
  std::string WriteFile(const std::string& name) const {
    std::string path = (ProcessTempFolder() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(bytes_.size()));
    return path;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace replayer::test
