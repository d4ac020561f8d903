/*
 * Drives the whole file dialog with scripted keys and checks what it shows, what it returns and
 * what it leaves behind. FileSelect does not return until a key ends it or input runs out, so keys
 * and the frame observer are set up before the call, and the observer copies the screen and
 * current directory while the dialog is open. Select adds a closing Esc, while Chosen relies on
 * its last key to pick a file. The Shown helpers, BarLine and ShownName read the copy, because
 * closing the dialog restores the real screen.
 */
#include "selector/file_selector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "safety/error_sites.h"
#include "selector_fixture.h"
#include "tests/common/read_file.h"

namespace {

using selector_test::SelectorFixture;
using selector_test::Stamp;
namespace fs = std::filesystem;

constexpr uint16_t kKeyX = 'x';

class FileSelectorTest : public SelectorFixture {
 protected:
  // The 1-based list line (0-10) that carries the bar on the kept screen, -1 for none.
  int BarLine(int winRow = 8) const {
    for (int line = 0; line < 11; ++line) {
      // The bar is recognised by background 3 in the attribute's high nibble, read in the first
      // column inside the window. The mask drops the text colour.
      if ((ShownAttribute(winRow + 1 + line, 11) & 0xF0) == 0x30) return line;
    }
    return -1;
  }
  std::string ShownName(int line, int winRow = 8) const {
    std::string name = ShownText(winRow + 1 + line, 15, 28);
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the name comes out
    // empty.
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }
  void MakeSongs(int count) {
    for (int i = 1; i <= count; ++i) {
      // Two-digit numbers keep byte order equal to number order, so F09 comes before F10.
      MakeFile((i < 10 ? "F0" : "F") + std::to_string(i) + ".HSC");
    }
  }
};

// Keys move the bar and scroll the list; the cases name the first line shown and the line
// and entry that carry the bar.
TEST_F(FileSelectorTest, KeysMoveTheBarAndScrollTheList) {
  // Fnn is entry nn + 1, and eleven lines are visible. A page moves the bar eleven entries, held
  // within the list, and the list scrolls only as far as needed. With 30 entries, page down goes
  // from entry 1 to 12 (F11) and shows from entry 2 (F01); End shows entries 20 to 30, so F19 is
  // on top.
  struct Case {
    const char* what;
    int songs;  // the list is "..", the songs, [~] and [/]
    std::vector<uint16_t> keys;
    std::string firstShown;
    int barLine;
    std::string selected;
  } cases[] = {
      {"nothing pressed", 3, {}, "..", 0, ".."},
      {"up on the first entry", 3, {pc::kKeyUp}, "..", 0, ".."},
      {"down", 3, {pc::kKeyDown, pc::kKeyDown}, "..", 2, "F02.HSC"},
      {"other keys are ignored", 3, {pc::kKeyDown, kKeyX, pc::kKeyF1}, "..", 1, "F01.HSC"},
      {"page down in 5 entries", 2, {pc::kKeyPgDn}, "..", 4, "[/]"},
      {"down on the last entry", 2, {pc::kKeyPgDn, pc::kKeyDown}, "..", 4, "[/]"},
      {"end in 30 entries", 27, {pc::kKeyEnd}, "F19.HSC", 10, "[/]"},
      {"page down in 30 entries", 27, {pc::kKeyPgDn}, "F01.HSC", 10, "F11.HSC"},
      {"page down and up", 27, {pc::kKeyPgDn, pc::kKeyPgUp}, "..", 0, ".."},
      {"up after scrolling", 27, {pc::kKeyPgDn, pc::kKeyPgDn, pc::kKeyUp}, "F12.HSC", 9, "F21.HSC"},
      {"page up scrolls under the first line",
       27,
       {pc::kKeyEnd, pc::kKeyPgUp},
       "F18.HSC",
       0,
       "F18.HSC"},
      {"home", 27, {pc::kKeyEnd, pc::kKeyHome}, "..", 0, ".."},
      {"end on the last entry", 27, {pc::kKeyEnd, pc::kKeyEnd}, "F19.HSC", 10, "[/]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so the previous case's files have to go before the new songs
    // are made.
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    MakeSongs(c.songs);
    EXPECT_EQ(Select(c.keys), "");
    EXPECT_EQ(ShownName(0), c.firstShown);
    EXPECT_EQ(BarLine(), c.barLine);
    // Without a bar the line is -1, which would read the window's top border as a name.
    if (BarLine() >= 0) {
      EXPECT_EQ(ShownName(BarLine()), c.selected);
    }
  }
}

// A host that puts files into the folder while the list is open (songs opened on the page)
// says so; the list then shows them at once, the bar staying on its entry.
TEST_F(FileSelectorTest, FilesAddedWhileTheListIsOpenJoinItAndTheBarStaysOnItsEntry) {
  // In the third case 23 entries become 25. The bar follows "[/]" from entry 13 + 10 to 15 + 10,
  // and entry 15 is now F12, so the screen starts with the same song as before.
  struct Case {
    const char* what;
    int songs;
    std::vector<uint16_t> keys;
    std::vector<std::string> added;
    std::string firstShown;
    int barLine;
    std::string selected;
    int addedLine;  // where the first added name is shown, -1 for nowhere
  } cases[] = {
      {"a song before the bar",
       3,
       {pc::kKeyDown, pc::kKeyDown},
       {"A00.HSC"},
       "..",
       3,
       "F02.HSC",
       1},
      {"a song after the bar", 3, {pc::kKeyDown}, {"F99.HSC"}, "..", 1, "F01.HSC", 4},
      {"songs before a bar on the last line",
       20,
       {pc::kKeyEnd},
       {"A01.HSC", "A02.HSC"},
       "F12.HSC",
       10,
       "[/]",
       -1},
      {"not a song", 3, {pc::kKeyDown}, {"A00.TXT"}, "..", 1, "F01.HSC", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    MakeSongs(c.songs);
    // Frame numbers continue from case to case, so the script is laid out from the current count.
    uint64_t first = machine_.FrameCount() + 1;
    for (size_t i = 0; i < c.keys.size(); ++i) host_.PressAt(first + i, c.keys[i]);
    // The pauses let the keys take effect before the files appear, and the new list be drawn
    // before it is copied. With two keys from frame 1, the files come at frame 5, the copy at 8
    // and Esc at 10.
    uint64_t added = first + c.keys.size() + 2, kept = added + 3;
    host_.PressAt(kept + 2, pc::kKeyEsc);
    host_.SetFrameObserver([&, added, kept](pc::Machine& m) {
      if (m.FrameCount() == added) {
        for (const std::string& name : c.added) MakeFile(name);
        // Told only after the files exist, so that a new reading of the folder finds them.
        m.NoteFolderChanged();
      }
      if (m.FrameCount() == kept) KeepScreen();
    });
    EXPECT_EQ(selector_.FileSelect("*.HSC", 8, 5), "");
    EXPECT_EQ(ShownName(0), c.firstShown);
    EXPECT_EQ(BarLine(), c.barLine);
    if (BarLine() >= 0) {
      EXPECT_EQ(ShownName(BarLine()), c.selected);
    }
    if (c.addedLine >= 0) {
      EXPECT_EQ(ShownName(c.addedLine), c.added.front());
    }
  }
}

TEST_F(FileSelectorTest, EnterOnASongGivesItsFullPath) {
  MakeDir("SONGS");
  MakeFile("SONGS/TUNE.HSC");
  MakeFile("SONGS/A_RATHER_LONG_NAME.HSC");
  MakeFile("SONGS/\x1b[2J.HSC");
  // In SONGS: "\x1b[2J.HSC", "..", "A_RATHER_LONG_NAME.HSC", "TUNE.HSC".
  struct Case {
    int downs;
    const char* name;
  } cases[] = {{3, "TUNE.HSC"}, {2, "A_RATHER_LONG_NAME.HSC"}, {0, "\x1b[2J.HSC"}};
  for (const Case& c : cases) {
    // Down and Enter go from ".." to SONGS and into it. There the bar starts on the first entry
    // again, so downs is the 0-based place of the wanted name.
    std::vector<uint16_t> keys = {pc::kKeyDown, pc::kKeyEnter};
    keys.insert(keys.end(), static_cast<size_t>(c.downs), pc::kKeyDown);
    keys.push_back(pc::kKeyEnter);
    // The result carries the real name, including the long one and the one with an escape byte,
    // which the list shows cut or masked.
    EXPECT_EQ(Chosen(keys), (root_ / "SONGS" / c.name).string());
    EXPECT_EQ(fs::current_path(), root_);
  }
}

TEST_F(FileSelectorTest, TheEndOfInputLeavesTheStartDirectoryCurrent) {
  MakeDir("SONGS");
  // No Esc is scripted, so the wait for a key ends in QuitRequest once the idle limit is used up.
  // By then the dialog has entered SONGS, and the exception must not leave that directory current.
  host_.SetIdleLimit(5);
  host_.PressAt(1, pc::kKeyDown);
  host_.PressAt(2, pc::kKeyEnter);
  EXPECT_THROW(selector_.FileSelect("*.HSC", 8, 5), pc::QuitRequest);
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(FileSelectorTest, EscGivesNothingAndTheStartDirectoryIsCurrentAgain) {
  MakeDir("SONGS/DEEPER");
  // Into SONGS, into DEEPER, then the root place.
  EXPECT_EQ(Select({pc::kKeyDown, pc::kKeyEnter, pc::kKeyDown, pc::kKeyEnter, pc::kKeyEnd,
                    pc::kKeyEnter}),
            "");
  // This was recorded while the dialog was open; the next check looks at the directory after it
  // closed.
  EXPECT_EQ(shownDir_, "/");
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(FileSelectorTest, AMaskWithADirectoryListsThatDirectory) {
  MakeDir("SONGS");
  MakeFile("SONGS/TUNE.HSC");
  MakeFile("SONGS/NOTES.TXT");
  EXPECT_EQ(Chosen({pc::kKeyDown, pc::kKeyEnter}, "SONGS/*.HSC"),
            (root_ / "SONGS/TUNE.HSC").string());
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(FileSelectorTest, TheParentEntryListsTheParent) {
  MakeDir("SONGS");
  MakeFile("TOP.HSC");
  // The bar opens on "..", so a single Enter goes up from SONGS.
  Select({pc::kKeyEnter}, "SONGS/*.HSC");
  EXPECT_EQ(shownDir_, root_.string());
  EXPECT_EQ(ShownName(1), "SONGS");
  EXPECT_EQ(ShownName(2), "TOP.HSC");
}

TEST_F(FileSelectorTest, PlacesLeadHomeAndToTheRoot) {
  MakeDir("HOME");
  MakeFile("HOME/MINE.HSC");
  // Changes the environment of the whole process; the fixture's TearDown puts the old value back.
  setenv("HOME", (root_ / "HOME").c_str(), 1);
  // "..", HOME, [~], [/]
  Select({pc::kKeyEnd, pc::kKeyUp, pc::kKeyEnter});
  EXPECT_EQ(shownDir_, (root_ / "HOME").string());
  EXPECT_EQ(ShownName(1), "MINE.HSC");
  Select({pc::kKeyEnd, pc::kKeyEnter});
  EXPECT_EQ(shownDir_, "/");
  EXPECT_NE(ShownName(0), "..");
}

TEST_F(FileSelectorTest, ADirectoryThatCannotBeEnteredLeadsToTheRoot) {
  MakeDir("GONE");
  // The directory disappears while it is listed.
  host_.PressAt(1, pc::kKeyDown);
  host_.PressAt(3, pc::kKeyEnter);
  host_.PressAt(4, pc::kKeyEsc);
  host_.SetFrameObserver([this](pc::Machine& m) {
    // Frame 2 lies between the Down that reaches GONE and the Enter that opens it. The folder
    // change is not announced, so the entry is still listed when Enter arrives.
    if (m.FrameCount() == 2) fs::remove(root_ / "GONE");
    if (m.FrameCount() == 3) shownDir_ = pc::dos::CurrentDirectory();
  });
  EXPECT_EQ(selector_.FileSelect("*.HSC", 8, 5), "");
  EXPECT_EQ(shownDir_, "/");
}

TEST_F(FileSelectorTest, AMissingMaskDirectoryIsARunTimeError) {
  try {
    selector_.FileSelect("NOWHERE/*.HSC", 8, 5);
    FAIL() << "no run-time error";
  } catch (const pc::ProgramHalt& halt) {
    EXPECT_EQ(halt.exitCode, pc::dos::kErrPathNotFound);
    ASSERT_TRUE(halt.errorAddress.has_value());
    // The offset tells which check raised the error, since the exit code alone could come from
    // another place.
    EXPECT_EQ(halt.errorAddress->offset, safety::kSiteSelectorMaskDir.offset);
  }
}

// The window needs 13 rows below its top row, the last of them for the shadow. The top row is
// therefore at most the row count less 13: 12 on 25 rows, 8 on 21.
TEST_F(FileSelectorTest, TheWindowRisesToFitShortScreens) {
  struct Case {
    uint8_t rowsMinusOne;
    uint8_t topRow;
    int drawnRow;
  } cases[] = {{24, 8, 8}, {24, 13, 12}, {24, 20, 12}, {20, 8, 8}, {20, 10, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.rowsMinusOne + 1 << " top " << +c.topRow);
    machine_.BiosData()[pc::kBiosTextRowsMinusOne] = c.rowsMinusOne;
    Select({pc::kKeyDown}, "*.HSC", c.topRow);
    // The title is centred in the 61 columns from 10 to 70: (61 - 15) / 2 = 23.
    EXPECT_EQ(ShownText(c.drawnRow, 10, 70).substr(23, 15), " File-Selector ");
    EXPECT_EQ(ShownCell(c.drawnRow + 12, 22), 0x18) << "help line";
    EXPECT_EQ(BarLine(c.drawnRow), 1);
    EXPECT_EQ(ShownName(0, c.drawnRow), "..");
    EXPECT_EQ(ShownAttribute(c.drawnRow + 13, 40), 0x07) << "shadow row";
  }
}

TEST_F(FileSelectorTest, MonochromeShowsTheBarAsMarksAndHasNoShadow) {
  machine_.SetVideoMode(pc::kMonoTextMode);
  MakeSongs(2);
  Select({pc::kKeyDown});
  EXPECT_EQ(ShownText(9, 11, 13), "   ");
  EXPECT_EQ(ShownText(10, 11, 13), ">>>");
  EXPECT_EQ(ShownText(10, 67, 69), "<<<");
  EXPECT_EQ(ShownName(1), "F01.HSC");
  EXPECT_EQ(ShownAttribute(15, 71), 0x07) << "as the mode set left it";
  // A shadow would also write 07h, so the first reading cannot tell a shadow from an untouched
  // cell. Setting the attribute of row 15, column 71 to 70h before a second run makes the
  // difference visible.
  machine_.Segment(pc::kMonoTextSegment)[(14 * 80 + 70) * 2 + 1] = 0x70;
  Select({});
  EXPECT_EQ(ShownAttribute(15, 71), 0x70) << "no shadow";
  EXPECT_EQ(ShownAttribute(10, 15), 0x7E) << "the bar's line stays yellow on light grey";
}

TEST_F(FileSelectorTest, ClosingPutsBackTheScreenAndTheCursor) {
  uint8_t* text = machine_.TextMemory();
  // The pattern repeats after 256 bytes, so a restore that is off by one cell or one row of 160
  // bytes does not match.
  for (int i = 0; i < pc::kTextScreenBytes; ++i) text[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> before(text, text + pc::kTextScreenBytes);
  MakeDir("SONGS");
  Select({pc::kKeyDown, pc::kKeyEnter, pc::kKeyPgDn});
  // The flag starts as true, so false also shows that the observer ran.
  EXPECT_FALSE(cursorVisibleWhileOpen_);
  EXPECT_TRUE(machine_.CursorVisible());
  EXPECT_EQ(std::vector<uint8_t>(text, text + pc::kTextScreenBytes), before);
  EXPECT_EQ(console_.Attribute(), 0x7F) << "white on light grey";
}

// The whole dialog as it opens over a screen of dots, compared with tests/data/selector.
TEST_F(FileSelectorTest, TheDialogLooksAsRecorded) {
  std::tm stamp = Stamp(1996, 3, 5, 14, 3, 22);
  // Directories are drawn without a date, so only the files need a fixed stamp for the picture to
  // stay the same.
  MakeDir("SONGS");
  MakeDir("classics");
  MakeDir(".hidden-dir");
  MakeFile("TUNE.HSC", 12345, &stamp);
  MakeFile("ZZ_TOP.HSC", 987, &stamp);
  MakeFile("README.TXT", 5, &stamp);
  MakeFile(".hidden.hsc", 5, &stamp);
  console_.TextBackground(1);
  console_.TextColor(7);
  for (int r = 1; r <= 25; ++r) {
    console_.GotoXY(1, r);
    console_.Write(std::string(r == 25 ? 79 : 80, '\xFA'));
  }
  std::string recorded;
  host_.PressAt(1, pc::kKeyDown);
  host_.PressAt(2, pc::kKeyEsc);
  host_.SetFrameObserver([&recorded](pc::Machine& m) {
    if (m.FrameCount() == 1) recorded = host::TextSnapshot(m);
  });
  selector_.FileSelect("*.HSC", 8, 5);

  const std::string golden = std::string(QT_SOURCE_DIR) + "/tests/data/selector/dialog.txt";
  // With the variable set the file is written first, so the comparison below passes by itself and
  // the changed file has to be looked at by eye.
  if (std::getenv("QT_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << recorded;
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(recorded, qt_test::ReadFile(golden));
}

}  // namespace
