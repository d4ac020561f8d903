#include "pc/output_file.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/test_folder.h"

namespace {

namespace fs = std::filesystem;

// What each fsync of this process flushed: the file's name then, and whether the name being
// watched existed at that moment.
struct Flush {
  std::string path;
  bool watchedExisted = false;
};
std::vector<Flush> flushes;
std::string watched;

}  // namespace

// Stands in for the C library's: notes the flush, then makes it.
extern "C" int fsync(int fd) {
  char path[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  flushes.push_back({n > 0 ? std::string(path, static_cast<size_t>(n)) : "",
                     !watched.empty() && fs::exists(watched)});
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

class OutputFileTest : public qt_test::TestFolder {
 protected:
  OutputFileTest() : TestFolder("qt_output") {}
  void TearDown() override {
    watched.clear();
    TestFolder::TearDown();
  }
};

TEST_F(OutputFileTest, TheBytesAreFlushedUnderTheTemporaryNameBeforeTheyTakeTheirOwn) {
  const std::string path = Path("song.wav");
  std::string error;
  std::unique_ptr<pc::OutputFile> file = pc::OutputFile::Create(path, false, error);
  ASSERT_TRUE(file) << error;
  const std::string temporary = fs::read_symlink("/proc/self/fd/" + std::to_string(file->Fd()));
  EXPECT_NE(temporary, fs::canonical(dir_).string() + "/song.wav") << "not written in place";
  ASSERT_TRUE(file->Write("RIFF", 4, error)) << error;
  watched = path;
  flushes.clear();
  ASSERT_TRUE(file->Commit(error)) << error;
  ASSERT_EQ(flushes.size(), 1u) << "flushes of the file";
  EXPECT_EQ(flushes[0].path, temporary);
  EXPECT_FALSE(flushes[0].watchedExisted) << "the name was taken before the bytes were flushed";
  EXPECT_EQ(qt_test::ReadFile(path), "RIFF");
}

// The name was free when the file was created; a file that took it during the write is kept,
// unless forced.
TEST_F(OutputFileTest, AFileThatAppearedDuringTheWriteIsKeptUnlessForced) {
  for (bool force : {false, true}) {
    const std::string path = Path(force ? "forced.wav" : "kept.wav");
    std::string error;
    std::unique_ptr<pc::OutputFile> file = pc::OutputFile::Create(path, force, error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Write("ours", 4, error)) << error;
    std::ofstream(path) << "theirs";
    EXPECT_EQ(file->Commit(error), force) << error;
    EXPECT_EQ(qt_test::ReadFile(path), force ? "ours" : "theirs");
    EXPECT_EQ(error, force ? "" : "exists (--force replaces it)");
  }
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().extension(), ".wav") << "left behind: " << entry.path();
  }
}

}  // namespace
