#pragma once
// Small song images built in code: instruments, the order list and pattern cells laid into the
// bytes of a song file, for every test that needs a song of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replayer/replayer_unit.h"
#include "replayer/song_format.h"

namespace qt_test {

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

using InstrumentBytes = std::array<uint8_t, replayer::kInstrumentBytes>;

class SongBuilder {
 public:
  // The order list plays pattern 0 and ends; the patterns are silent.
  explicit SongBuilder(int patterns = 1)
      : bytes_(replayer::kPatternDataOffset +
               replayer::kPatternBytes * static_cast<size_t>(patterns)) {
    for (size_t i = 0; i < replayer::kOrderEntries; ++i) {
      bytes_[replayer::kOrderListOffset + i] = replayer::kOrderEnd;
    }
    bytes_[replayer::kOrderListOffset] = 0x00;
  }
  SongBuilder& Instrument(int i, const InstrumentBytes& record) {
    for (size_t k = 0; k < record.size(); ++k) {
      bytes_[replayer::kInstrumentBytes * static_cast<size_t>(i) + k] = record[k];
    }
    return *this;
  }
  // Order entries from position 0; the rest keep what they held.
  SongBuilder& Orders(const std::vector<uint8_t>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) bytes_[replayer::kOrderListOffset + i] = entries[i];
    return *this;
  }
  SongBuilder& Cell(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    const size_t at =
        replayer::kPatternDataOffset + replayer::kPatternBytes * static_cast<size_t>(pattern) +
        replayer::kRowBytes * static_cast<size_t>(row) + 2 * static_cast<size_t>(channel);
    bytes_.at(at) = note;
    bytes_.at(at + 1) = effect;
    return *this;
  }
  SongBuilder& Truncate(size_t size) {
    bytes_.resize(size);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  replayer::SongImage Image() const { return replayer::SongImage(bytes_); }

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

// A plain sine: the carrier alone (the modulator silent), sustained while the key is down.
inline SongBuilder SineNoteSong(uint8_t note) {
  SongBuilder song(1);
  song.Orders({0x00, 0xFF});
  // 20h: sustain, multiplier 1; 40h: carrier loud, modulator silent; 60h: fast attack, no
  // decay; 80h: sustain level 0; C0h: FM, no feedback.
  song.Instrument(0, {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  song.Cell(0, 0, 0, note, 0x00);
  return song;
}

}  // namespace qt_test
