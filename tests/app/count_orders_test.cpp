#include "app/count_orders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class CountOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases as parallel processes: each gets a folder of its own.
    dir_ =
        std::filesystem::temp_directory_path() / ("qt_count_orders_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / "song.hsc").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

// A song image of the given size whose order list starts with the given entries.
std::vector<uint8_t> Song(std::vector<uint8_t> orders, size_t size = 1587 + 1152) {
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < orders.size() && 1536 + i < size; ++i) bytes[1536 + i] = orders[i];
  return bytes;
}

TEST_F(CountOrdersTest, CountsTheEntriesBeforeTheEndMark) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t count;
  } cases[] = {
      {Song({0, 1, 2, 0xFF}), 3},
      {Song({0, 0xFF}), 1},
      {Song({0xFF, 0xFF}), 1},        // the first entry is not looked at
      {Song({0, 1, 0x81, 0xFF}), 3},  // a jump marker counts as an entry
      {Song({0, 1}, 1540), 3},        // no end mark: the bytes up to the end
      {Song({}, 1537 + 300), 44},     // counted in 8 bits
      // Far past the order list, over several of the reader's blocks.
      {Song({}, 1537 + 10'000), 10'000 % 256},
      {[] {
         std::vector<uint8_t> bytes = Song({}, 1537 + 10'000);
         bytes[1537 + 9'000] = 0xFF;
         return bytes;
       }(),
       9'001 % 256},
      {Song({}, 1000), 0},  // ends before the order list
      {{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::CountOrders(Write(c.bytes)), c.count) << c.bytes.size();
  }
}

TEST_F(CountOrdersTest, MissingFileCountsNothing) {
  EXPECT_EQ(app::CountOrders((dir_ / "missing.hsc").string()), 0);
}

}  // namespace
