/*
 * Checks how a directory becomes a list and how that list is drawn on a text screen. A test that
 * needs files makes them in the fixture's temporary current directory, calls ReadDirectory, then
 * reads entries from 1 to EntryCount or draws them with DrawList. Drawn output is not read live:
 * KeepScreen copies the text memory and the Shown helpers read that copy, so it must run after the
 * drawing. Name order and size text are free functions, tested from tables without the fixture.
 */
#include "selector/directory_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "selector_fixture.h"

namespace {

using selector::DirEntry;
using selector_test::SelectorFixture;
using selector_test::Stamp;
namespace fs = std::filesystem;

class DirectoryListTest : public SelectorFixture {
 protected:
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= list_.EntryCount(); ++i) names.push_back(list_.Entry(i).Name);
    return names;
  }
};

TEST(NameOrder, ComparesBytesAndPutsAPrefixFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"!FIRST", "..", true},   // "!" is below "."
      {"..", "0SONG", true},    // digits and letters are above "."
      {"AB", "ABC", true},      // a prefix comes first
      {"ABC", "AB", false},     //
      {"B", "a", true},         // upper case before lower case, by code
      {"z", "\xC3\xA9", true},  // bytes above 7Fh sort after ASCII
      {"SAME", "SAME", false},  //
  };
  for (const Case& c : cases) {
    // Equal names give false, as a strict ordering requires.
    EXPECT_EQ(selector::NameBefore(c.a, c.b), c.before) << c.a << " < " << c.b;
  }
}

TEST_F(DirectoryListTest, ListsDirectoriesAndMatchingFilesByNameThenThePlaces) {
  MakeDir("SONGS");
  MakeDir("-dash");
  MakeDir("beta");
  MakeDir(".git");     // hidden
  MakeDir("DIR.HSC");  // a directory whose name matches is listed once, as a directory
  MakeFile("TUNE.HSC", 10);
  MakeFile("a.hsc", 1);  // the mask ignores case
  MakeFile("README.TXT");
  MakeFile(".hidden.hsc");
  // The link's target exists, so LINKED counts as a directory. The next link matches the mask but
  // leads nowhere, so it is not listed.
  fs::create_directory_symlink(root_ / "SONGS", "LINKED");
  fs::create_symlink(root_ / "missing", "DANGLING.HSC");

  list_.ReadDirectory("*.HSC", 8);

  // "-" (2Dh) is below "." (2Eh), so "-dash" precedes "..". The places are appended, not sorted:
  // "[" (5Bh) would otherwise fall between "TUNE.HSC" and "a.hsc".
  std::vector<std::string> expected = {"-dash",    "..",    "DIR.HSC", "LINKED", "SONGS",
                                       "TUNE.HSC", "a.hsc", "beta",    "[~]",    "[/]"};
  EXPECT_EQ(ListedNames(), expected);
  std::vector<uint8_t> kinds;
  for (int i = 1; i <= list_.EntryCount(); ++i) kinds.push_back(list_.Entry(i).Kind);
  // Kind is 1 for directories, with ".." and the directory link among them, 0 for files and 2 for
  // the places.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 2, 2}));
  EXPECT_EQ(list_.Entry(6).Size, 10);
  EXPECT_TRUE(list_.Entry(11).Name.empty()) << "slots after the list are empty";
}

TEST_F(DirectoryListTest, TheRootHasNoParentEntry) {
  fs::current_path("/");
  list_.ReadDirectory("*.HSC", 8);
  // What the root holds differs between machines, so only the absence of ".." and the last place
  // are checked.
  for (int i = 1; i <= list_.EntryCount(); ++i) EXPECT_NE(list_.Entry(i).Name, "..");
  EXPECT_EQ(list_.Entry(list_.EntryCount()).Name, "[/]");
}

TEST_F(DirectoryListTest, AFullDirectoryKeepsTheFirstNamesAndThePlaces) {
  // Four digits throughout make byte order equal number order. Of 500 slots, ".." and the two
  // places take three, which leaves 497 songs, S1000 to S1496 in entries 2 to 498. Directory
  // iteration promises no order, so the names kept must be the lowest of all 600, not the first
  // ones read.
  for (int i = 0; i < 600; ++i) MakeFile("S" + std::to_string(1000 + i) + ".HSC");
  list_.ReadDirectory("*.HSC", 8);
  ASSERT_EQ(list_.EntryCount(), selector::kEntrySlots);
  EXPECT_EQ(list_.Entry(1).Name, "..");
  EXPECT_EQ(list_.Entry(2).Name, "S1000.HSC");
  EXPECT_EQ(list_.Entry(498).Name, "S1496.HSC");
  EXPECT_EQ(list_.Entry(499).Name, "[~]");
  EXPECT_EQ(list_.Entry(500).Name, "[/]");
}

// The seconds come halved and doubled again, as a DOS directory entry packs them: 0 to 58.
TEST_F(DirectoryListTest, FileTimeStampsAreLocalTimeWithEvenSeconds) {
  struct Case {
    int second, shown;
  } cases[] = {{0, 0}, {1, 0}, {22, 22}, {23, 22}, {58, 58}, {59, 58}};
  for (const Case& c : cases) {
    std::tm stamp = Stamp(1996, 3, 5, 14, 3, c.second);
    // The same file is overwritten on each pass, so the list stays "..", TUNE.HSC and the places,
    // and the song stays entry 2.
    MakeFile("TUNE.HSC", 12345, &stamp);
    list_.ReadDirectory("*.HSC", 8);
    const DirEntry& e = list_.Entry(2);
    ASSERT_EQ(e.Name, "TUNE.HSC");
    EXPECT_EQ(e.Size, 12345);
    EXPECT_EQ((std::vector<int>{e.Day, e.Month, e.Year, e.Hour, e.Minute, e.Second}),
              (std::vector<int>{5, 3, 1996, 14, 3, c.shown}))
        << c.second << " s";
  }
}

TEST_F(DirectoryListTest, DrawsNamesSizesDatesAndTimesInTheirColumns) {
  std::tm stamp = Stamp(1996, 3, 5, 14, 3, 22);
  MakeFile("TUNE.HSC", 12345, &stamp);
  MakeDir("SONGS");
  MakeFile("A_VERY_LONG_SONG_NAME.HSC", 7, &stamp);
  list_.ReadDirectory("*.HSC", 8);
  // The first list line is one row below the 8 passed here, so entry 1 lands on row 9 and entry 6
  // on row 14.
  list_.DrawList(8, 1);
  KeepScreen();
  // These 51 columns hold the name in 15-28, the size ending in 39, the date in 43-53 and the time
  // in 57-64.
  auto row = [this](int r) { return ShownText(r, 15, 65); };
  auto attribute = [this](int r, int c) { return ShownAttribute(r, c); };
  // Entries: "..", A_VERY..., SONGS, TUNE.HSC, [~], [/].
  EXPECT_EQ(row(9), "..                                                 ");
  EXPECT_EQ(row(10), "A_VERY_LONG_S~          7   05-Mar-1996   14:03:22 ");
  EXPECT_EQ(row(11), "SONGS                                              ");
  EXPECT_EQ(row(12), "TUNE.HSC            12345   05-Mar-1996   14:03:22 ");
  EXPECT_EQ(row(13), "[~]                                                ");
  EXPECT_EQ(row(15), std::string(51, ' ')) << "a line without an entry is blank";
  EXPECT_EQ(attribute(11, 15), 0x7F) << "directory white on light grey";
  EXPECT_EQ(attribute(12, 15), 0x7E) << "song name yellow";
  EXPECT_EQ(attribute(12, 40), 0x7F) << "song details white";
  EXPECT_EQ(attribute(13, 15), 0x7F) << "place white";
}

TEST_F(DirectoryListTest, NamesAreDrawnAsDataNeverAsControlBytes) {
  MakeFile("A\x1b[31mB.HSC");
  MakeFile("\x07\x01.HSC");
  MakeFile("\xFF\xFE.HSC");
  MakeFile("\xC3\xA9T\xC3\xA9.HSC");  // "été": CP437 has é
  list_.ReadDirectory("*.HSC", 8);
  list_.DrawList(8, 1);
  KeepScreen();
  auto name = [this](int r) { return ShownText(r, 15, 28); };
  // In name order: "\x07\x01", "..", "A\x1b...", "\xC3...", "\xFF...".
  EXPECT_EQ(name(9), "??.HSC        ");
  EXPECT_EQ(name(11), "A?[31mB.HSC   ");
  EXPECT_EQ(name(12), "\x82T\x82.HSC       ");
  EXPECT_EQ(name(13), "??.HSC        ");
  // Covers the eleven list lines between the window's side borders, blank lines and padding
  // included.
  for (int r = 9; r <= 19; ++r) {
    for (int c = 11; c <= 69; ++c) {
      uint8_t ch = ShownCell(r, c);
      EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << "row " << r << " column " << c;
    }
  }
}

// Up to eight digits are shown as they are. Beyond that the size is divided by 1024 and rounded
// down: 100,000,000 gives 97656K. 10,240,000,000 would be 10000000K, nine characters, so it moves
// on to 9765M.
TEST(SizeColumn, LargeSizesKeepToEightColumns) {
  struct Case {
    int64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {99'999'999, "99999999"},
      {100'000'000, "97656K"},
      {2'147'483'647, "2097151K"},
      {10'239'998'976, "9999999K"},
      {10'240'000'000, "9765M"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selector::SizeColumnText(c.bytes), c.shown) << c.bytes;
    EXPECT_LE(std::string(c.shown).size(), 8u);
  }
}

TEST_F(DirectoryListTest, AFileOfNineDigitsLeavesTheDateInItsColumn) {
  std::tm stamp = Stamp(1996, 3, 5, 14, 3, 22);
  MakeFile("BIG.HSC", 0, &stamp);
  fs::resize_file("BIG.HSC", 150'000'000);  // sparse: no disk space is taken
  // Resizing changes the modification time, so the stamp given to MakeFile is lost and has to be
  // set again afterwards.
  std::tm local = stamp;
  timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "BIG.HSC", times, 0), 0);
  list_.ReadDirectory("*.HSC", 8);
  list_.DrawList(8, 1);
  KeepScreen();
  // Entries: "..", BIG.HSC.
  EXPECT_EQ(ShownText(10, 15, 65), "BIG.HSC           146484K   05-Mar-1996   14:03:22 ");
}

}  // namespace
