/*
 * Checks how a list of file arguments, masks among them, turns into a sequence of plays and
 * errors. Each test fills a temporary directory, passes full paths to the code under test and
 * compares the recorded events with the expected ones, so both the outcomes and their order count.
 */
#include "app/file_arguments.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// What the loop did, in order: "play <path>" or "error <code>".
class FileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qt_file_arguments_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }
  std::vector<std::string> Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> events;
    // Both callbacks append to the one list, so an error between two plays keeps its place in the
    // order.
    app::PlayFileArguments(
        arguments, [&](const std::string& path) { events.push_back("play " + path); },
        [&](uint8_t code) { events.push_back("error " + std::to_string(code)); });
    return events;
  }
  fs::path dir_;
};

TEST_F(FileArgumentsTest, PlaysMatchesAndReportsArgumentsThatMatchNothing) {
  Touch("present.hsc");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> events;
  } cases[] = {
      {{Path("missing.hsc"), Path("present.hsc")}, {"error 2", "play " + Path("present.hsc")}},
      {{Path("present.hsc"), Path("missing.hsc")}, {"play " + Path("present.hsc"), "error 2"}},
      {{Path("nodir/*.hsc")}, {"error 2"}},
      {{Path("PRESENT.HSC")}, {"play " + Path("present.hsc")}},  // the name as on disk
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.events) << c.arguments[0];
}

TEST_F(FileArgumentsTest, MaskPlaysOrdinaryFilesInDirectoryOrder) {
  for (const char* name : {"b.hsc", "a.hsc", "c.hsc", ".hidden.hsc", "notes.txt"}) Touch(name);
  // A directory whose name fits the mask: it must not be played, so the expected list leaves it
  // out.
  fs::create_directory(dir_ / "folder.hsc");
  std::vector<std::string> expected;
  // The iteration order is up to the file system, so the expected order is read from the directory
  // itself instead of being sorted.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name[0] != '.' && entry.path().extension() == ".hsc") {
      expected.push_back("play " + Path(name));
    }
  }
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(Run({Path("*.HSC")}), expected);
}

}  // namespace
