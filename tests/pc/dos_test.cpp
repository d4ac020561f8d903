#include "pc/dos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

TEST(DosMask, MatchesAsDosMatchesShortNames) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"TUNE.HSC", "*.HSC", true},
      {"tune.hsc", "*.HSC", true},
      {"TUNE.HSC", "*.hsc", true},
      {"README.TXT", "*.HSC", false},
      {"ab.hsc", "a*.hsc", true},
      {"ba.hsc", "a*.hsc", false},
      {"a.hsc", "a?.hsc", true},
      {"ab.hsc", "a?.hsc", true},
      {"abc.hsc", "a?.hsc", false},
      {"x", "x", true},
      {"x.hsc", "x", false},
      {"x", "*", true},
      {"x.hsc", "*", false},
      {"x.hsc", "*.*", true},
      {"x", "*.*", true},
      {"my.song.hsc", "*.hsc", true},
      {"Long Name Song.hsc", "long*.HSC", true},
      {".hidden", ".hidden", true},
      {"tune.hsc", "tune.hs?", true},
      {"tune.hs", "tune.hs?", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::dos::MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

TEST(DosPath, SplitsIntoDirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"SONG.HSC", "", "SONG", ".HSC"},
      {"/music/a*.hsc", "/music/", "a*", ".hsc"},
      {"C:\\SONGS\\TUNE.HSC", "C:\\SONGS\\", "TUNE", ".HSC"},
      {"D:x", "D:", "x", ""},
      {"dir/.hidden", "dir/", ".hidden", ""},
      {"a/b.c/d", "a/b.c/", "d", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    pc::dos::PathParts parts = pc::dos::SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

// Names as the file system holds them, in UTF-8: "?" is one character, and Latin letters
// beyond ASCII match their capitals as the DOS code pages paired them.
TEST(DosMask, MatchesUtf8NamesByCharacter) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"caf\xC3\xA9.hsc", "caf?.hsc", true},         // café: é is two bytes
      {"caf\xC3\xA9.hsc", "caf??.hsc", true},        // and "?" matches the padding too
      {"caf\xC3\xA9x.hsc", "caf?.hsc", false},       // one character, not two
      {"\xE2\x99\xAA.hsc", "?.hsc", true},           // ♪, three bytes
      {"CAF\xC3\x89.HSC", "caf\xC3\xA9.hsc", true},  // É and é
      {"\xC3\x85sa.hsc", "\xC3\xA5SA.HSC", true},    // Å and å
      {"\xC5\xBB\xC3\xB3\xC5\x82w.hsc", "\xC5\xBC\xC3\x93\xC5\x81W.HSC", true},  // Żółw, żÓŁW
      {"\xC3\xBF.hsc", "\xC5\xB8.hsc", true},                                    // ÿ and Ÿ
      {"\xC3\xB7.hsc", "\xC3\x97.hsc", false},  // ÷ and × are no pair
      {"\xC3\xA9.hsc", "e.hsc", false},         // no accent is dropped
      {"\xFF.hsc", "?.hsc", true},              // a byte that is no UTF-8 is one too
      {"\xC3.hsc", "\xC3\xA9.hsc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::dos::MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

// A folder that can be entered but not listed (mode 711 for everyone but its owner; 311 here,
// where the test owns it): a plain name opens all the same, a mask finds nothing.
TEST(DosSearch, PlainNameInAFolderThatCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every folder; run as a user to check this";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qt_dos_711_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "song.hsc") << "x";
  ASSERT_EQ(chmod(dir.c_str(), 0311), 0);
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"song.hsc", 0},
               {"missing.hsc", pc::dos::kErrFileNotFound},
               {"s*.hsc", pc::dos::kErrPathNotFound},
               {"song.hs?", pc::dos::kErrPathNotFound}};
  for (const Case& c : cases) {
    pc::dos::SearchRec search;
    EXPECT_EQ(pc::dos::FindFirst((dir / c.name).string(), 0x20, search), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(search.found.name, c.name);
    }
  }
  chmod(dir.c_str(), 0755);
  fs::remove_all(dir);
}

}  // namespace

// A folder with one entry of each kind, removed at the end.
class DosSearchFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qt-dos-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "song.hsc") << "12345";
    std::ofstream(dir_ / ".hidden.hsc") << "1";
    std::ofstream(dir_ / "locked.hsc") << "123";
    std::filesystem::permissions(dir_ / "locked.hsc", std::filesystem::perms::owner_read);
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_directory(dir_ / ".config");
    std::filesystem::create_directory_symlink(dir_ / "sub", dir_ / "to_sub");
    std::filesystem::create_symlink(dir_ / "song.hsc", dir_ / "to_song.hsc");
    std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling.hsc");
    ASSERT_EQ(mkfifo((dir_ / "pipe.hsc").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::map<std::string, pc::dos::DirEntryInfo> Found(bool byType, uint8_t attributes) {
    std::map<std::string, pc::dos::DirEntryInfo> found;
    pc::dos::SearchRec search;
    const std::string mask = (dir_ / "*.*").string();
    for (int rc = byType ? pc::dos::FindFirstByType(mask, attributes, search)
                         : pc::dos::FindFirst(mask, attributes, search);
         rc == 0; rc = pc::dos::FindNext(search)) {
      found[search.found.name] = search.found;
    }
    return found;
  }
  std::filesystem::path dir_;
};

// The search by entry type finds the same entries with the same kinds; only the read-only
// bit, size and time wait for ReadDetails, which then gives what the full search gives.
TEST_F(DosSearchFolder, SearchByTypeFindsWhatTheFullSearchFinds) {
  const uint8_t kinds[] = {0, pc::dos::kAttrDirectory,
                           pc::dos::kAttrDirectory | pc::dos::kAttrArchive,
                           pc::dos::kAttrDirectory | pc::dos::kAttrHidden | pc::dos::kAttrSystem};
  for (const uint8_t attributes : kinds) {
    const auto full = Found(false, attributes);
    const auto byType = Found(true, attributes);
    ASSERT_EQ(full.size(), byType.size()) << "attributes " << int{attributes};
    for (const auto& [name, info] : full) {
      ASSERT_TRUE(byType.count(name)) << name;
      pc::dos::DirEntryInfo quick = byType.at(name);
      EXPECT_EQ(quick.attributes & ~pc::dos::kAttrReadOnly,
                info.attributes & ~pc::dos::kAttrReadOnly)
          << name;
      pc::dos::ReadDetails((dir_ / name).string(), quick);
      EXPECT_EQ(quick.attributes, info.attributes) << name;
      EXPECT_EQ(quick.size, info.size) << name;
      EXPECT_EQ(quick.modified, info.modified) << name;
    }
  }
  const auto all = Found(true, 0xFF);
  EXPECT_EQ(all.at("to_sub").attributes, pc::dos::kAttrDirectory);  // links count as targets
  EXPECT_EQ(all.at("to_song.hsc").attributes, pc::dos::kAttrArchive);
  EXPECT_EQ(all.at("dangling.hsc").attributes, pc::dos::kAttrSystem);
  EXPECT_EQ(all.at("pipe.hsc").attributes, pc::dos::kAttrSystem);
  EXPECT_EQ(all.at(".config").attributes, pc::dos::kAttrDirectory | pc::dos::kAttrHidden);
}
