// VGM output as a user asks for it: to a file, into a folder, and on standard output, which
// must be a pipe: binary bytes would garble a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/pty_reader.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"
#include "tests/common/test_folder.h"
#include "tests/render/vgm_songs.h"

namespace {

namespace fs = std::filesystem;

// Built from the source folder's path, so it is found whatever folder the test runs in.
const std::string kSong = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";

using qt_test::ProgramRun;

// Runs the program with its standard output on a pipe, or on a terminal (a pseudo-terminal that
// is not its controlling one); standard error goes to errPath.
ProgramRun Quavertone(const std::vector<std::string>& arguments, bool onTerminal,
                      const std::string& errPath) {
  // No shell is involved: each word reaches the program exactly as given, so spaces and masks need
  // no quoting.
  qt_test::ChildSetup setup;
  setup.argv = {qt_test::ProgramPath()};
  setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
  setup.err = qt_test::Stream::kFile;
  setup.errFile = errPath;
  ProgramRun run;
  if (onTerminal) {
    setup.out = qt_test::Stream::kPty;
    // Start still gives the child a session of its own, but does not make the pseudo-terminal its
    // controlling one.
    setup.controllingTerminal = false;
    qt_test::Child child = qt_test::Start(setup);
    // Nothing reads the terminal until the child has ended, which suits the little or no output
    // expected here. A child that filled the terminal's buffer would block, be killed after two
    // minutes and report 128 + 9 = 137.
    run.status = qt_test::ExitStatus(qt_test::WaitEnd(child, std::chrono::minutes(2)));
    DrainPty(child.pty, run.out, 0);  // what reached the terminal, without waiting for more
    // Start hands over the master side open and WaitEnd leaves it so; on the other branch Run
    // closes what it opened.
    close(child.pty);
  } else {
    run = qt_test::Run(setup);
  }
  // Replaces the err that Run left empty, as no pipe carried it. The file is emptied at each
  // start, so an errPath used twice holds only the latest run's text.
  run.err = qt_test::ReadFile(errPath);
  return run;
}

class VgmOutput : public qt_test::TestFolder {
 protected:
  VgmOutput() : TestFolder("qt_vgm_cli") {}
};

TEST_F(VgmOutput, StandardOutputTakesTheSameFileAsAPipeButNotAsATerminal) {
  const ProgramRun file = Quavertone({"--render=" + Path("march.vgm"), kSong}, false, Path("err1"));
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string written = qt_test::ReadFile(Path("march.vgm"));
  ASSERT_EQ(written.substr(0, 4), "Vgm ");

  // "-" has no ending to tell the format by, hence --format=vgm.
  const ProgramRun piped = Quavertone({"--render=-", "--format=vgm", kSong}, false, Path("err2"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  // EXPECT_TRUE on == keeps a failure from printing two binary files; the size is reported
  // instead.
  EXPECT_TRUE(piped.out == written) << "the pipe got " << piped.out.size() << " bytes";

  const ProgramRun shown = Quavertone({"--render=-", "--format=vgm", kSong}, true, Path("err3"));
  EXPECT_EQ(shown.status, 2) << "a fault of the command line";
  EXPECT_EQ(shown.out, "") << "nothing reaches the terminal";
  EXPECT_NE(shown.err.find("not a terminal"), std::string::npos) << shown.err;
}

TEST_F(VgmOutput, RenderDirWritesNameDotVgm) {
  fs::create_directories(Path("in"));
  // The space in the name must survive into "tune one.vgm", and the mask below reaches the program
  // unexpanded, so the program itself has to match it. The test does not create the out folder.
  fs::copy_file(kSong, Path("in/tune one.hsc"));
  const ProgramRun run = Quavertone(
      {"--render-dir=" + Path("out"), "--format=vgm", Path("in/*.hsc")}, false, Path("err"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(qt_test::ReadFile(Path("out/tune one.vgm")).substr(0, 4), "Vgm ");
  EXPECT_NE(run.err.find("ended at the loop point"), std::string::npos) << run.err;
}

TEST_F(VgmOutput, AReplayThatNeverSettlesGetsNoLoopAndALineOnStandardErrorEvenQuiet) {
  const std::string drift = vgm_test::DriftingSong().WriteFile("drift.hsc");
  for (const bool quiet : {false, true}) {
    // A name for each pass, so the quiet run cannot be judged by the file the first one left.
    const std::string out = Path(quiet ? "quiet.vgm" : "said.vgm");
    std::vector<std::string> words = {"--render=" + out, drift};
    if (quiet) words.insert(words.begin(), "--quiet");
    const ProgramRun run = Quavertone(words, false, Path("err"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("drift.hsc: the replay never comes round to the same state"),
              std::string::npos)
        << run.err;
    // One check for both passes: the text must be there when quiet is false and absent when it is
    // true, while the warning above is required in both.
    EXPECT_EQ(run.err.find("ended after one pass, without a loop") != std::string::npos, !quiet)
        << run.err;
    const std::string written = qt_test::ReadFile(out);
    // The two fields checked next take bytes 0x1C to 0x23, so the file needs at least 0x24; substr
    // would throw if it ended before 0x1C.
    ASSERT_GE(written.size(), 0x24u);
    EXPECT_EQ(written.substr(0x1C, 8), std::string(8, '\0')) << "loop offset and length";
  }
}

}  // namespace
