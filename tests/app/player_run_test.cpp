// The whole player on virtual time: songs written into a temporary directory, scripted keys,
// and what the screen and the replayer show frame by frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/program.h"
#include "host/headless/headless_host.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/replayer.h"
#include "screen_cells.h"

namespace {

using app_test::AttributeAt;
using app_test::Cells;
using app_test::Row;

namespace fs = std::filesystem;

constexpr uint64_t kIdleFrames = 150;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A song: no instruments, the given order list, and one pattern of empty rows (speed 2).
std::vector<uint8_t> Song(std::vector<uint8_t> orders = {0, 0xFF}) {
  std::vector<uint8_t> bytes(1587 + 1152, 0);
  for (size_t i = 0; i < orders.size(); ++i) bytes[1536 + i] = orders[i];
  return bytes;
}

class PlayerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qt_player_run_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string WriteSong(const std::string& name, const std::vector<uint8_t>& bytes = Song()) {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }

  // Builds the machine and the program; keys and observers may be added before Run.
  void Prepare(const std::vector<std::string>& arguments, pc::MachineConfig config = {},
               app::SongEndingPlanner songEndings = {}) {
    program_.reset();
    host_.reset();
    machine_ = std::make_unique<pc::Machine>(config);
    host_ = std::make_unique<host::HeadlessHost>(*machine_);
    host_->SetIdleLimit(kIdleFrames);
    program_ = std::make_unique<app::Program>(*machine_, arguments, std::move(songEndings));
  }
  void Press(uint64_t frame, uint16_t code) { host_->PressAt(frame, code); }
  // Called at the end of every frame with the frame's number.
  void Observe(std::function<void(uint64_t)> observer) {
    host_->SetFrameObserver([observer](pc::Machine& m) { observer(m.FrameCount()); });
  }
  int Run() { return program_->Execute(out_); }

  const pc::Machine& M() const { return *machine_; }
  app::Program& P() { return *program_; }
  uint8_t SongRow() {
    program_->Replayer().PollStatus();
    return program_->Replayer().Status().Row;
  }

  fs::path dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<host::HeadlessHost> host_;
  std::unique_ptr<app::Program> program_;
  std::ostringstream out_;
};

const std::string kTitleBar = std::string(21, ' ') + app::kTitle + std::string(80 - 21 - 38, ' ');

TEST_F(PlayerRunTest, UsageTextStaysOnTheStartupScreen) {
  Prepare({"/R", "/?", "/D"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out_.str(), "\u25A0 Mode13h Unit by Vexel/TiNFOiL ORCHARDS\n");
  EXPECT_EQ(Row(M(), 1), kTitleBar);
  const char* lines[] = {
      "\xFE Usage   : QUAVERTN.EXE <filename> [options]",
      "",
      "  Options : /R - Show Rastertime",
      "            /Q - Don't show Equalizers",
      "",
      "  Example : QUAVERTN.EXE a*.hsc i*.hsc /R",
      "",
  };
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Row(M(), i + 3), lines[i] + std::string(80 - std::string(lines[i]).size(), ' '))
        << "row " << i + 3;
  }
  EXPECT_EQ(M().VideoMode(), 3);
}

TEST_F(PlayerRunTest, WithoutAChipTheRunEndsAfterNotFound) {
  Prepare({"/?"}, pc::MachineConfig{.oplPort = std::nullopt});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Row(M(), 1), kTitleBar);
  EXPECT_EQ(Row(M(), 3), "ADLIB ... not found !" + std::string(59, ' '));
  EXPECT_EQ(AttributeAt(M(), 11, 3), 0x0C);  // light red
  EXPECT_EQ(Row(M(), 4), std::string(80, ' '));
}

TEST_F(PlayerRunTest, RasterbarsLineTellsWhetherRasterTimeIsOn) {
  struct Case {
    std::vector<std::string> arguments;
    std::string state;
    uint8_t attribute;
  } cases[] = {
      {{}, "off", 0x0C},
      {{"/R"}, "on", 0x0A},
      {{"/q", "/r"}, "off", 0x0C},
      {{"/X", "/"}, "off", 0x0C},
  };
  for (const Case& c : cases) {
    Prepare(c.arguments);
    std::string line;
    uint8_t attribute = 0;
    bool selectorShown = false;
    Observe([&](uint64_t) {
      if (line.empty() && StartsWith(Row(M(), 4), "Rasterbars ... o")) {
        line = Row(M(), 4);
        attribute = AttributeAt(M(), 16, 4);
      }
      if (Cells(M(), 33, 8, 15) == " File-Selector ") selectorShown = true;
    });
    Press(30, pc::kKeyEsc);  // leaves the selector without a choice
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(selectorShown) << c.arguments.size() << " arguments";
    EXPECT_EQ(line.substr(0, 15 + c.state.size() + 1), "Rasterbars ... " + c.state + " ");
    EXPECT_EQ(attribute, c.attribute);
    // The farewell screen over the selector's screen, in the same mode.
    EXPECT_EQ(Row(M(), 1), kTitleBar);
    EXPECT_TRUE(StartsWith(Row(M(), 8), "                            FOR THEIR BETATESTING !"));
  }
}

TEST_F(PlayerRunTest, DedicationIsTypedAndEndsOnAKeyAfterTheLastLine) {
  Prepare({"/D", "/?"});
  const std::string first = "This little piece of code is dedicated to the following people :";
  const int firstColumn = (80 - static_cast<int>(first.size())) / 2;  // counted from 1
  std::vector<uint8_t> fade;
  std::string typedSoFar;
  uint64_t lastFrame = 0;
  Observe([&](uint64_t frame) {
    if (Cells(M(), firstColumn, 9, 1) == "T" && fade.size() < 4) {
      fade.push_back(AttributeAt(M(), firstColumn, 9));
      typedSoFar = Cells(M(), firstColumn, 9, 2);
    }
    lastFrame = frame;
  });
  Press(20, 'a');    // while typing: thrown away
  Press(2000, 'b');  // after the last line (about 1,650 frames of typing)
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fade, (std::vector<uint8_t>{0x18, 0x17, 0x1F, 0x1F}));
  EXPECT_EQ(typedSoFar, "Th");
  EXPECT_EQ(lastFrame, 1999u) << "ends on the key, without waiting further";
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(M(), row), std::string(80, ' '));
}

TEST_F(PlayerRunTest, MissingFileIsReportedThenTheNextOnePlays) {
  const std::string present = WriteSong("present.hsc");
  Prepare({Path("missing.hsc"), present});
  std::string message;
  bool playedPresent = false;
  Observe([&](uint64_t frame) {
    if (Cells(M(), 10, 10, 1) == "\xF9") message = Cells(M(), 32, 12, 16);
    if (frame == 30) {
      playedPresent = P().Replayer().SongStarted() && Cells(M(), 16, 9, 11) == "present.hsc";
    }
  });
  Press(10, 'x');          // closes the window
  Press(40, pc::kKeyEsc);  // leaves the song
  EXPECT_EQ(Run(), 1) << "a missing song makes the run a failure";
  EXPECT_EQ(message, "File not found !");
  EXPECT_TRUE(playedPresent);
  EXPECT_EQ(Row(M(), 1), kTitleBar);  // the farewell screen
  EXPECT_FALSE(P().Replayer().SongStarted());
}

TEST_F(PlayerRunTest, MaskWhoseDirectoryDoesNotExistReportsFileNotFound) {
  Prepare({Path("nowhere/*.hsc")});
  std::string message;
  Observe([&](uint64_t) {
    if (Cells(M(), 10, 10, 1) == "\xF9") message = Cells(M(), 32, 12, 16);
  });
  Press(10, 'x');
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(message, "File not found !");
}

TEST_F(PlayerRunTest, MaskPlaysEachMatchInNameOrderAndEveryKeyButF1MovesOn) {
  for (const char* name : {"b.hsc", "c.hsc", "a.hsc", ".hidden.hsc"}) WriteSong(name);
  fs::create_directory(dir_ / "folder.hsc");
  const std::vector<std::string> expected = {"a.hsc", "b.hsc", "c.hsc"};
  Prepare({Path("*.hsc")});
  std::vector<std::string> shown;
  Observe([&](uint64_t) {
    if (M().VideoMode() != 3 || !P().Replayer().SongStarted()) return;
    const std::string name = Cells(M(), 16, 9, 5);
    if (shown.empty() || shown.back() != name) shown.push_back(name);
  });
  Press(20, 'x');
  Press(40, pc::kKeyF1);  // the visualiser, then back to the same song
  Press(60, ' ');         // closes the visualiser
  Press(80, pc::kKeyEsc);
  Press(100, pc::kKeyEnter);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(shown, expected);
}

// A name that plays no song gets the error window when it is missing or too large to load,
// and a line for the shell with the reason in every case.
TEST_F(PlayerRunTest, FilesThatDoNotPlayAreListedWithTheirReasons) {
  const std::string present = WriteSong("present.hsc");
  const std::string big = WriteSong("big.hsc", std::vector<uint8_t>(2 << 20, 0));
  fs::create_directory(dir_ / "folder");
  Prepare({Path("missing.hsc"), Path("folder"), big, Path("none*.hsc"), present});
  // Each window waits for a key: one every 10 frames, the message read halfway between.
  std::vector<std::string> messages;
  bool playedPresent = false;
  Observe([&](uint64_t frame) {
    if (frame % 10 == 5 && frame < 40) messages.push_back(Cells(M(), 32, 12, 16));
    if (frame == 45) playedPresent = P().Replayer().SongStarted();
  });
  for (uint64_t frame : {10, 20, 30, 40}) Press(frame, 'x');
  Press(50, pc::kKeyEsc);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(messages, std::vector<std::string>(4, "File not found !"));
  EXPECT_TRUE(playedPresent);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {Path("missing.hsc"), "not found"},
      {Path("folder"), "a folder (named alone, it opens the file selector there)"},
      {big, "larger than a song can be (at most 1 MiB)"},
      {Path("none*.hsc"), "no file matches"},
  };
  std::vector<std::pair<std::string, std::string>> listed;
  for (const app::UnplayedFile& file : P().Unplayed()) listed.push_back({file.name, file.reason});
  EXPECT_EQ(listed, expected);
}

TEST_F(PlayerRunTest, AFolderNamedAloneOpensTheFileSelectorThere) {
  fs::create_directory(dir_ / "inner");
  WriteSong("inner/tune.hsc");
  WriteSong("outer.hsc");
  Prepare({Path("inner")});
  bool listedTune = false, listedOuter = false;
  Observe([&](uint64_t) {
    for (int row = 1; row <= 25; ++row) {
      listedTune |= Row(M(), row).find("tune.hsc") != std::string::npos;
      listedOuter |= Row(M(), row).find("outer.hsc") != std::string::npos;
    }
  });
  Press(20, pc::kKeyEsc);  // leaves the selector without a choice
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(listedTune);
  EXPECT_FALSE(listedOuter);
  EXPECT_TRUE(P().Unplayed().empty());
}

TEST_F(PlayerRunTest, SongGoesOnAfterTheVisualiser) {
  const std::string song = WriteSong("song.hsc");
  Prepare({song});
  uint8_t rowBefore = 0, rowAfter = 0;
  Observe([&](uint64_t frame) {
    if (frame == 139) rowBefore = SongRow();
    if (frame == 220) rowAfter = SongRow();
  });
  Press(140, pc::kKeyF1);
  Press(200, 'x');  // closes the visualiser; the key is thrown away
  Press(240, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  // About nine rows a second at speed 2: a restarted song would be near row 1.
  EXPECT_GT(rowBefore, 10);
  EXPECT_GT(rowAfter, rowBefore);
}

TEST_F(PlayerRunTest, SelectorLeftWithoutChoiceKeepsTheSong) {
  const std::string song = WriteSong("song.hsc", std::vector<uint8_t>(1234, 0));
  Prepare({song});
  std::string selectorBorder, sizeAfter;
  bool playingInSelector = false, playingAfter = false;
  Observe([&](uint64_t frame) {
    if (frame == 25) {
      selectorBorder = Cells(M(), 10, 8, 1);
      playingInSelector = P().Replayer().SongStarted();
    }
    if (frame == 45) {
      sizeAfter = Cells(M(), 16, 10, 11);
      playingAfter = P().Replayer().SongStarted();
    }
  });
  Press(20, 'x');  // browse mode: the selector
  Press(30, pc::kKeyEsc);
  Press(50, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(selectorBorder, "\xF9");
  EXPECT_TRUE(playingInSelector);
  EXPECT_TRUE(playingAfter);
  EXPECT_EQ(sizeAfter, "1234 Bytes ");
}

TEST_F(PlayerRunTest, SongLengthCountsTheOrderEntries) {
  const std::string song = WriteSong("three.hsc", Song({0, 0, 0, 0xFF}));
  Prepare({song});
  uint8_t length = 0;
  Observe([&](uint64_t frame) {
    if (frame == 20) length = P().SongLength();
  });
  Press(30, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(length, 3);
}

TEST_F(PlayerRunTest, MinimalDisplaySpinsOncePerFrame) {
  WriteSong("quiet.hsc");
  Prepare({"/Q", Path("quiet*.hsc")});  // list mode
  std::string spinner;
  std::string line;
  Observe([&](uint64_t) {
    if (!StartsWith(Row(M(), 6), "Playing [") || spinner.size() == 6) return;
    spinner += Cells(M(), 10, 6, 1);
    line = Cells(M(), 1, 6, 23);
  });
  Press(20, pc::kKeyF1);  // no visualiser here: leaves like any other key
  Press(300, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(spinner, "/-\\|/-");
  EXPECT_EQ(line, "Playing [-] (quiet.hsc)");
  EXPECT_LT(M().FrameCount(), 30u) << "F1 left the song";
}

TEST_F(PlayerRunTest, MinimalDisplayWipesTheTailOfALongerName) {
  WriteSong("a-first-song-with-a-name-longer-than-thirty-cells.hsc");
  WriteSong("b.hsc");
  Prepare({"/Q", Path("a-first*.hsc"), Path("b.hsc")});
  std::string line;
  Observe([&](uint64_t) {
    if (P().Replayer().SongStarted()) line = Cells(M(), 13, 6, 68);
  });
  Press(20, pc::kKeyEsc);
  Press(40, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(line, "(b.hsc)" + std::string(61, ' '));
}

TEST_F(PlayerRunTest, ClosedWindowEndsLikeANormalEnd) {
  const std::string song = WriteSong("song.hsc");
  Prepare({song});
  bool playing = false;
  Observe([&](uint64_t frame) {
    if (frame == 20) playing = P().Replayer().SongStarted();
  });
  // No key at all: the host asks the run to end once it has been idle for a while.
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(playing);
  EXPECT_FALSE(P().Replayer().SongStarted());
  EXPECT_EQ(Row(M(), 1), kTitleBar);
  EXPECT_TRUE(M().CursorVisible());
  EXPECT_LT(M().FrameCount(), kIdleFrames + 10);
}

TEST_F(PlayerRunTest, RunTimeErrorStopsTheSongAndEndsWithItsNumber) {
  const std::string song = WriteSong("song.hsc");
  Prepare({song});
  bool thrown = false, playingInWindow = true;
  Observe([&](uint64_t frame) {
    if (frame == 20 && !thrown) {
      thrown = true;
      pc::RunError(100, {0x1234, 0x0056});  // as a failed read in the middle of the song
    }
    if (frame == 40) playingInWindow = P().Replayer().SongStarted();
  });
  Press(60, 'x');  // closes the error window
  EXPECT_EQ(Run(), 100);
  EXPECT_FALSE(playingInWindow);
  EXPECT_FALSE(P().Replayer().SongStarted());
}

// A file larger than a song may be: it is listed and found, but does not load.
void WriteUnloadable(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << std::string(replayer::SongImage::kMaxSongBytes + 1, 'x');
}

// The selector lists the current directory; the test's folder is current while it runs.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(PlayerRunTest, CursorStaysHiddenDuringTheDedication) {
  Prepare({"/D"});
  bool visibleWhileTyping = false, visibleAtTheEnd = false;
  Observe([&](uint64_t frame) {
    if (frame > 5 && frame < 1990) visibleWhileTyping |= M().CursorVisible();
    if (frame == 1990) visibleAtTheEnd = M().CursorVisible();
  });
  Press(2000, 'b');
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(visibleWhileTyping);
  EXPECT_FALSE(visibleAtTheEnd);
}

// Browse mode: a key opens the selector, Down and Enter choose "big.hsc" (after ".."), which
// is too large to load; the keys go on working with the cursor hidden.
TEST_F(PlayerRunTest, ChosenFileThatFailsToLoadKeepsTheCursorHidden) {
  const std::string song = WriteSong("song.hsc");
  WriteUnloadable(dir_ / "big.hsc");
  CurrentDirectory current(dir_);
  Prepare({song});
  bool visibleAfter = true, playingAfter = true;
  std::string nameAfter;
  Observe([&](uint64_t frame) {
    if (frame == 60) {
      visibleAfter = M().CursorVisible();
      playingAfter = P().Replayer().SongStarted();
      nameAfter = Cells(M(), 16, 9, 8);
    }
  });
  Press(20, 'x');
  Press(30, pc::kKeyDown);
  Press(32, pc::kKeyEnter);
  Press(80, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(visibleAfter);
  EXPECT_FALSE(playingAfter);
  EXPECT_EQ(nameAfter, std::string(8, ' '));  // nothing plays, so no name is shown
  EXPECT_TRUE(M().CursorVisible()) << "shown again at the end";
}

TEST_F(PlayerRunTest, MinimalDisplayShowsAChosenNameInLightGreen) {
  const std::string song = WriteSong("song.hsc");
  WriteSong("other.hsc");
  CurrentDirectory current(dir_);
  Prepare({"/Q", song});
  std::string firstName, chosenName;
  uint8_t firstAttribute = 0, chosenAttribute = 0;
  Observe([&](uint64_t frame) {
    if (frame == 10) firstName = Cells(M(), 13, 6, 10), firstAttribute = AttributeAt(M(), 13, 6);
    if (frame == 60) chosenName = Cells(M(), 13, 6, 11), chosenAttribute = AttributeAt(M(), 14, 6);
  });
  // In the selector: "..", "other.hsc", "song.hsc".
  Press(20, 'x');
  Press(30, pc::kKeyDown);
  Press(32, pc::kKeyEnter);
  Press(80, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(firstName, "(song.hsc)");
  EXPECT_EQ(firstAttribute, 0x0F);  // the first name of a call in white
  EXPECT_EQ(chosenName, "(other.hsc)");
  EXPECT_EQ(chosenAttribute, 0x0A);
}

TEST_F(PlayerRunTest, MinimalDisplayClearsTheNameWhenTheNextFileFailsToLoad) {
  WriteSong("a.hsc");
  WriteUnloadable(dir_ / "big.hsc");
  Prepare({"/Q", Path("a*.hsc"), Path("big*.hsc")});  // list mode
  std::string firstLine, failedLine;
  Observe([&](uint64_t frame) {
    if (frame == 10) firstLine = Row(M(), 6);
    if (frame == 40) failedLine = Row(M(), 6);
  });
  Press(20, pc::kKeyEsc);
  Press(60, pc::kKeyEsc);
  EXPECT_EQ(Run(), 1) << "a file that did not play makes the run a failure";
  EXPECT_EQ(firstLine.substr(12, 7), "(a.hsc)");
  EXPECT_EQ(failedLine.substr(0, 8), "Playing ");
  EXPECT_EQ(failedLine.substr(11), std::string(69, ' '));
}

// Ctrl-C comes with Ctrl held, so the key filter swallows it: in browse mode it opens no
// selector, and the song plays on until Esc.
TEST_F(PlayerRunTest, ScriptedCtrlCIsSwallowedByTheKeyFilter) {
  const std::string song = WriteSong("song.hsc");
  Prepare({song});
  bool selectorOpened = false, playing = false;
  Observe([&](uint64_t frame) {
    if (frame > 20 && frame < 40) selectorOpened |= Cells(M(), 10, 8, 1) == "\xF9";
    if (frame == 39) playing = P().Replayer().SongStarted();
  });
  Press(20, host::KeyCodeByName("Ctrl-C"));
  Press(40, pc::kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(selectorOpened);
  EXPECT_TRUE(playing);
}

// Frames a song plays when it ends where a render with these settings ends.
uint64_t PlannedFrames(const std::vector<uint8_t>& bytes, const render::RenderSettings& settings) {
  const replayer::SongImage image(bytes);
  const render::RenderPlan plan = render::PlanRender(
      render::WalkSong(image, render::WalkTicksFor(settings.maxSeconds)), settings);
  return plan.endSample * pc::kFramesPerSecond / pc::kSampleRateHz;
}

// Without a hand on the keyboard: each song of a list moves on by itself after its passes and
// its fade (or at the cap), the visualiser included; a plain name ends as Esc would.
TEST_F(PlayerRunTest, SongsEndByThemselvesWithPlannedEndings) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    render::RenderSettings settings;
    bool passesGiven;
    bool pressF1;
  } cases[] = {
      {"one pass and the fade", {}, {.loops = 1}, true, false},
      {"two passes and the fade", {}, {.loops = 2}, true, false},
      {"no fade", {}, {.loops = 1, .fade = false}, true, false},
      {"a cap of three seconds", {}, {.maxSeconds = 3}, false, false},
      {"in the visualiser", {}, {.loops = 1}, true, true},
      {"the one-line display", {"/Q"}, {.loops = 1}, true, false},
  };
  const std::vector<uint8_t> bytes = Song();
  WriteSong("a.hsc", bytes);
  WriteSong("b.hsc", bytes);
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(Path("a*.hsc"));
    arguments.push_back(Path("b.hsc"));  // a plain name: the end works as Esc there
    Prepare(arguments, {}, app::RenderLikeEndings(c.settings, c.passesGiven));
    host_->SetIdleLimit(100000);
    if (c.pressF1) Press(10, pc::kKeyF1);
    const bool oneLine = !c.options.empty();
    std::vector<uint64_t> starts;  // the frames at which a song's name came up
    std::string shown;
    bool fadedBeforeTheEnd = false;
    Observe([&](uint64_t frame) {
      if (!P().Replayer().SongStarted()) return;
      fadedBeforeTheEnd |= P().Replayer().Services().SnapshotState().FadeActive != 0;
      if (M().VideoMode() != 3) return;
      const std::string name = oneLine ? Cells(M(), 14, 6, 1) : Cells(M(), 16, 9, 1);
      if (name != shown && (name == "a" || name == "b")) starts.push_back(frame), shown = name;
    });
    EXPECT_EQ(Run(), 0) << c.what;
    ASSERT_EQ(starts.size(), 2u) << c.what;
    const uint64_t planned = PlannedFrames(bytes, c.settings);
    // Within a few frames: the next song's screen comes up a little after the end.
    EXPECT_NEAR(static_cast<double>(starts[1] - starts[0]), static_cast<double>(planned), 6)
        << c.what;
    EXPECT_EQ(fadedBeforeTheEnd, c.settings.fade && c.passesGiven) << c.what;
    EXPECT_EQ(Row(M(), 1), kTitleBar) << c.what;  // the farewell screen, without a key
    EXPECT_LT(M().FrameCount(), starts[1] + planned + 10) << c.what;
  }
}

}  // namespace
