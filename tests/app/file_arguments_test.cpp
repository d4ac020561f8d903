/*
 * Runs app::PlayFileArguments on real files in a temporary folder and logs its two callbacks, play
 * and error, as strings. Both write to the same list, so comparing it checks the order across
 * plays and errors as well as their content. TearDown removes the folder, so the next test in the
 * same process starts without these files.
 */
#include "app/file_arguments.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// What the loop did, in order: "play <path>" or "error <code> <argument>".
class FileArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qt_file_arguments_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before Run looks for it.
  void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }
  std::vector<std::string> Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> events;
    app::PlayFileArguments(
        arguments, [&](const std::string& path) { events.push_back("play " + path); },
        [&](uint8_t code, const std::string& argument) {
          // std::to_string takes the uint8_t as an integer, so code 2 is logged as "error 2" and
          // not as a control character.
          events.push_back("error " + std::to_string(code) + " " + argument);
        });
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
      {{Path("missing.hsc"), Path("present.hsc")},
       {"error 2 " + Path("missing.hsc"), "play " + Path("present.hsc")}},
      {{Path("present.hsc"), Path("missing.hsc")},
       {"play " + Path("present.hsc"), "error 2 " + Path("missing.hsc")}},
      {{Path("nodir/*.hsc")}, {"error 2 " + Path("nodir/*.hsc")}},
      {{Path("PRESENT.HSC")}, {"play " + Path("present.hsc")}},  // the name as on disk
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.events) << c.arguments[0];
}

TEST_F(FileArgumentsTest, MaskPlaysOrdinaryFilesSortedByName) {
  // Created out of order; byte order puts capitals before small letters and UTF-8 after both.
  for (const char* name :
       {"b.hsc", "\xC3\xA9t\xC3\xA9.hsc", "a.hsc", "C.hsc", ".hidden.hsc", "notes.txt"}) {
    Touch(name);
  }
  // A folder whose name fits the mask; the expected list lacks it, so a fitting name alone is not
  // enough to be played.
  fs::create_directory(dir_ / "folder.hsc");
  EXPECT_EQ(
      Run({Path("*.HSC")}),
      (std::vector<std::string>{"play " + Path("C.hsc"), "play " + Path("a.hsc"),
                                "play " + Path("b.hsc"), "play " + Path("\xC3\xA9t\xC3\xA9.hsc")}));
}

}  // namespace
