// Loading song files whole: names, sizes, limits, and I/O errors that end the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pc/runtime.h"
#include "replayer/song_loader.h"
#include "safety/error_sites.h"
#include "tests/replayer/replay_rig.h"

namespace replayer::test {
namespace {

// Loads files and scripted sources of chosen sizes and checks what remains loaded, what is closed
// and which error ends the program. WriteBytes puts test files in the process's own folder, and
// ReplayRig loads them through the unit. ScriptedSource stands in for a file where a size query,
// read or close has to fail on demand. Two kinds of failure are kept apart: a refused or missing
// file is reported by the return value, while an I/O error is thrown as ProgramHalt with code 100.
std::string WriteBytes(const std::string& name, size_t size) {
  std::string path = (ProcessTempFolder() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
  out.write(bytes.data(), static_cast<std::streamsize>(size));
  return path;
}

// Counts the entries Linux lists for this process. The descriptor that the listing itself opens is
// included each time, so compare two counts and do not read one as an exact number.
size_t OpenFileCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

struct SizeCase {
  const char* name;
  size_t size;
  bool loads;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

// The sizes step over limits where a loader could cut the file. With 57 patterns, a size held in
// 16 bits would come out as 67,251 - 65,536 = 1,715.
const SizeCase kSizeCases[] = {
    {"Empty", 0, true},
    {"InstrumentsAndOrdersOnly", 1587, true},
    {"FiftySixPatterns", 1587 + 1152 * 56, true},
    {"BeyondSixteenBits", 1587 + 1152 * 57, true},  // 67,251 bytes, kept whole
    {"NotAPatternMultiple", 1000, true},
    {"ExactlyTheLimit", SongImage::kMaxSongBytes, true},
    {"OneByteOverTheLimit", SongImage::kMaxSongBytes + 1, false},
    {"NineHundredNinePatterns", 1587 + 1152 * 909, false},
};

class SongFileSize : public testing::TestWithParam<SizeCase> {};

TEST_P(SongFileSize, LoadsWholeOrIsRefusedAndClosed) {
  const SizeCase& c = GetParam();
  std::string path = WriteBytes(std::string("size_") + c.name + ".hsc", c.size);
  ReplayRig rig;
  // Taken after the test file is written and the rig is built, so a difference later can come only
  // from LoadSong.
  const size_t filesBefore = OpenFileCount();
  EXPECT_EQ(rig.unit.LoadSong(path), c.loads);
  EXPECT_EQ(OpenFileCount(), filesBefore);
  EXPECT_EQ(rig.unit.SongSize(), c.loads ? c.size : 0u);
  // An empty file has no last byte, and size - 1 would wrap round. For 1000 bytes the last one is
  // 999 x 7 = 6993, of which the low byte, 51h, is kept.
  if (c.loads && c.size > 0) {
    EXPECT_EQ(rig.unit.Image().At(static_cast<uint32_t>(c.size - 1)),
              static_cast<uint8_t>((c.size - 1) * 7));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SongFileSize, testing::ValuesIn(kSizeCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LoadSong, EmptyNameOrMissingFileFailsAndKeepsTheSize) {
  ReplayRig rig;
  ASSERT_TRUE(rig.unit.LoadSong(WriteBytes("kept.hsc", 2000)));
  EXPECT_FALSE(rig.unit.LoadSong(""));
  EXPECT_EQ(rig.unit.SongSize(), 2000u);
  EXPECT_FALSE(rig.unit.LoadSong(testing::TempDir() + "/no_such_song.hsc"));
  EXPECT_EQ(rig.unit.SongSize(), 2000u);
  rig.unit.FreeSong();
  EXPECT_FALSE(rig.unit.LoadSong(testing::TempDir() + "/no_such_song.hsc"));
  EXPECT_EQ(rig.unit.SongSize(), 0u);
  EXPECT_FALSE(rig.unit.LoadSong(testing::TempDir()));  // a directory is not a song
}

// While a song is started, LoadSong returns true without loading, even for an empty name that
// fails when idle. A true result is therefore no proof that the named file is the current image.
TEST(LoadSong, WhileStartedReturnsTrueAndKeepsTheImage) {
  ReplayRig rig;
  ASSERT_TRUE(rig.unit.LoadSong(WriteBytes("first.hsc", 3000)));
  rig.unit.StartSong();
  EXPECT_TRUE(rig.unit.LoadSong(WriteBytes("second.hsc", 4000)));
  EXPECT_TRUE(rig.unit.LoadSong(""));
  EXPECT_EQ(rig.unit.SongSize(), 3000u);
  rig.unit.StopSong();
  EXPECT_TRUE(rig.unit.LoadSong(WriteBytes("second.hsc", 4000)));
  EXPECT_EQ(rig.unit.SongSize(), 4000u);
}

TEST(FreeSong, TwiceAndWithNothingLoadedLeavesSizeZero) {
  ReplayRig rig;
  rig.unit.FreeSong();
  EXPECT_EQ(rig.unit.SongSize(), 0u);
  ASSERT_TRUE(rig.unit.LoadSong(WriteBytes("freed.hsc", 100)));
  rig.unit.FreeSong();
  rig.unit.FreeSong();
  EXPECT_EQ(rig.unit.SongSize(), 0u);
  EXPECT_EQ(rig.unit.Image().At(0), 0);
}

TEST(SongImage, BytesAtAndAfterTheEndReadZero) {
  SongImage image({0x11, 0x22, 0x33});
  EXPECT_EQ(image.At(0), 0x11);
  EXPECT_EQ(image.At(2), 0x33);
  EXPECT_EQ(image.At(3), 0x00);
  EXPECT_EQ(image.At(0xFFFFFFFF), 0x00);
  EXPECT_EQ(SongImage().At(0), 0x00);
}

// A file whose size query, read or close fails as scripted.
class ScriptedSource final : public SongSource {
 public:
  // The initial values describe a good read of 10 bytes, so a test changes just the step that
  // should fail.
  int64_t size = 10;
  int64_t readResult = 10;
  bool closeResult = true;
  int closes = 0;
  int64_t Size() override { return size; }
  // Reports a count and leaves the buffer alone; the tests that use it look at the outcome, not at
  // the contents.
  int64_t Read(void*, int64_t) override { return readResult; }
  bool Close() override {
    ++closes;
    return closeResult;
  }
};

struct IoErrorCase {
  const char* name;
  int64_t size;
  int64_t readResult;
  bool closeResult;
  pc::ErrorAddress site;
};

void PrintTo(const IoErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// A size or read result of -1 means failure, and 9 bytes out of 10 count as a read error too. In
// the last case the size is refused, yet the source is still closed, and the failing close turns
// the refusal into a halt.
const IoErrorCase kIoErrorCases[] = {
    {"SizeQueryFails", -1, 10, true, safety::kSiteLoadSongSize},
    {"ReadFails", 10, -1, true, safety::kSiteLoadSongRead},
    {"ShortRead", 10, 9, true, safety::kSiteLoadSongRead},
    {"CloseFails", 10, 10, false, safety::kSiteLoadSongClose},
    {"CloseFailsAfterRefusingTheSize", int64_t{SongImage::kMaxSongBytes} + 1, 0, false,
     safety::kSiteLoadSongClose},
};

class SongReadError : public testing::TestWithParam<IoErrorCase> {};

TEST_P(SongReadError, EndsTheProgramWithRunTimeError100) {
  const IoErrorCase& c = GetParam();
  ScriptedSource source;
  source.size = c.size;
  source.readResult = c.readResult;
  source.closeResult = c.closeResult;
  try {
    ReadSongImage(source);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // cannot swallow it.
    FAIL() << "no run-time error";
  } catch (const pc::ProgramHalt& halt) {
    EXPECT_EQ(halt.exitCode, 100);
    ASSERT_TRUE(halt.errorAddress.has_value());
    EXPECT_EQ(halt.errorAddress->segment, c.site.segment);
    EXPECT_EQ(halt.errorAddress->offset, c.site.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SongReadError, testing::ValuesIn(kIoErrorCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SongReadError, RefusedSizeClosesTheSource) {
  ScriptedSource source;
  source.size = int64_t{SongImage::kMaxSongBytes} + 1;
  EXPECT_FALSE(ReadSongImage(source).has_value());
  EXPECT_EQ(source.closes, 1);
}

TEST(SongReadError, ShortReadOfARealFileLeavesTheOldImage) {
  // sysfs reports a page as the size of files that hold a few bytes: a short read.
  const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) <= 64) {
    GTEST_SKIP() << "no sysfs file with a size larger than its contents here";
  }
  ReplayRig rig;
  ASSERT_TRUE(rig.unit.LoadSong(WriteBytes("old.hsc", 500)));
  try {
    rig.unit.LoadSong(path);
    FAIL() << "no run-time error";
  } catch (const pc::ProgramHalt& halt) {
    EXPECT_EQ(halt.exitCode, 100);
  }
  // The halt is thrown before the new image replaces the old one, so the 500 bytes loaded first
  // stay current.
  EXPECT_EQ(rig.unit.SongSize(), 500u);
}

}  // namespace
}  // namespace replayer::test
