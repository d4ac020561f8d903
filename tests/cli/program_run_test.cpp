// The built program as a user runs it: long options, exit statuses and the headless screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

using RunResult = qt_test::ProgramRun;

// Runs the program with the arguments (already quoted for the shell); stdout is captured,
// stderr goes to stdout too when asked.
RunResult Quavertone(const std::string& arguments, bool withStderr = false) {
  // The line goes through sh -c, so the shell applies these redirections and the quotes in the
  // arguments. With " 2>&1" the program's standard error lands in run.out, mixed with its standard
  // output; without it that text is dropped, so an exact comparison of run.out sees standard
  // output alone.
  return qt_test::RunShell(qt_test::ProgramPath() + " " + arguments +
                           (withStderr ? " 2>&1" : " 2>/dev/null") + " </dev/null");
}

// Only builds the path, "/4242_no_chip.txt" under the temporary folder in process 4242; the pid
// keeps test processes running side by side off each other's files. Callers remove the file
// themselves and put the path into the command unquoted, so name must hold no spaces or shell
// characters.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

// Pins three statuses: 0 for help and version, 2 for a faulty command line, and 1 for a
// well-formed one whose song is not found, as with "-x".
TEST(ProgramRun, LongOptionsAndTheirStatuses) {
  struct Case {
    const char* arguments;
    int status;
    // Looked for as a substring of the output; a text that ends in \n also pins that the message's
    // line stops there.
    const char* shows;
  } cases[] = {
      {"--help", 0, "Usage: quavertone"},
      {"--version", 0, "quavertone 1.1.0"},
      {"--frobnicate", 2, "unknown option '--frobnicate'"},
      {"--opl-port=zz", 2, "--opl-port needs a port"},
      {"-h", 0, "Usage: quavertone"},
      {"-V", 0, "quavertone 1.1.0"},
      // A word with one dash is a song's name: the player says it found none.
      {"--headless -x", 1, "quavertone: -x: not found (long options begin with --; see --help)\n"},
      {"--render=x.wav", 2, "quavertone: --render needs a song (--render=OUT SONG)\n"},
      {"--render=x.wav a.hsc b.hsc", 2, "--render takes one song (use --render-dir for several)"},
      {"--opl-log=-", 2, "quavertone: --opl-log needs a song (--opl-log=FILE SONG)\n"},
      {"--info", 2, "quavertone: --info needs songs or masks\n"},
      {"--render-dir=out", 2, "quavertone: --render-dir needs songs or masks\n"},
      {"--render-dir= 'songs/*.hsc'", 2,
       "--render-dir needs a folder name; the one given is empty"},
  };
  for (const Case& c : cases) {
    // Both streams are joined, so a row passes whichever of them carries its text.
    RunResult run = Quavertone(c.arguments, true);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed
    // arguments tell which row it was.
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.arguments << ": " << run.out;
  }
}

// The options that a mode cannot use are refused with status 2, the line naming the mode.
TEST(ProgramRun, OptionsThatAModeCannotHonourAreRefused) {
  // No status column, since each row expects 2. The test creates no x.hsc, and a song not found
  // ends with 1 in the table above, so the refusal has to come before the song is looked for. With
  // --render=x.vgm the name's ending alone selects VGM, while "-" and --render-dir offer no such
  // ending and need --format=vgm.
  struct Case {
    const char* arguments;
    const char* shows;
  } cases[] = {
      {"--info --loops=2 x.hsc", "--loops cannot be used with --info"},
      {"--info --seconds=5 x.hsc", "--seconds cannot be used with --info"},
      {"--rate=22050 x.hsc", "--rate cannot be used with the player in the terminal"},
      {"--headless --ticks=5 x.hsc", "--ticks cannot be used with the headless player"},
      {"--render=x.wav --jobs=2 x.hsc", "--jobs cannot be used with --render"},
      {"--render=x.wav --opl-port=220 x.hsc", "--opl-port cannot be used with --render"},
      {"--opl-log=- --no-fade x.hsc", "--no-fade cannot be used with --opl-log"},
      {"--opl-log=- --loops=3 x.hsc", "--loops cannot be used with --opl-log"},
      {"--render=x.vgm --loops=2 x.hsc", "--loops cannot be used with VGM output"},
      {"--render=x.vgm --rate=22050 x.hsc", "--rate cannot be used with VGM output, which holds"},
      {"--render=- --format=vgm --channels=2 x.hsc", "--channels cannot be used with VGM output"},
      {"--render-dir=out --format=vgm --no-fade x.hsc", "--no-fade cannot be used with VGM output"},
      {"--render=- --format=vgm --loops=2 x.hsc", "--loops cannot be used with VGM output"},
      {"--render-dir=out --format=vgm --loops=2 x.hsc", "--loops cannot be used with VGM output"},
      {"--headless --no-fade x.hsc", "--no-fade needs --loops or --seconds in the player"},
      {"--fullscreen x.hsc",
       "--fullscreen cannot be used with the player in the terminal (it is for --window)"},
      {"--headless --fullscreen x.hsc", "--fullscreen cannot be used with the headless player"},
      {"--window --fullscreen --render=x.wav x.hsc", "--window cannot be used with --render"},
  };
  for (const Case& c : cases) {
    RunResult run = Quavertone(c.arguments, true);
    EXPECT_EQ(run.status, 2) << c.arguments;
    // The text names both the option and the mode, so a refusal for some other reason, which could
    // also end with 2, does not pass.
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.arguments << ": " << run.out;
  }
}

// A run does one thing: two modes, or a display with a file mode, are refused rather than
// one of them silently winning.
TEST(ProgramRun, TwoModesAtOnceAreRefused) {
  // Two file modes together read "A and B cannot be used together"; a display option beside a file
  // mode reads "cannot be used with", the display option named first.
  struct Case {
    const char* arguments;
    const char* shows;
  } cases[] = {
      {"--info --render-dir=out x.hsc", "--info and --render-dir cannot be used together"},
      {"--render=x.wav --render-dir=out x.hsc",
       "--render and --render-dir cannot be used together"},
      {"--opl-log=- --info x.hsc", "--opl-log and --info cannot be used together"},
      {"--window --render=x.wav x.hsc", "--window cannot be used with --render"},
      {"--headless --info x.hsc", "--headless cannot be used with --info"},
      {"--terminal --opl-log=- x.hsc", "--terminal cannot be used with --opl-log"},
  };
  for (const Case& c : cases) {
    RunResult run = Quavertone(c.arguments, true);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.arguments << ": " << run.out;
  }
}

TEST(ProgramRun, HeadlessUsageLeavesItsScreenAndTheBannerGoesToStandardOutput) {
  std::string screen = TempPath("usage_screen.txt");
  // The quotes keep the shell from taking /? as a pattern, which would match any one-character
  // name in the root folder. Standard error is left out here because the next check compares the
  // whole of run.out.
  RunResult run = Quavertone("--headless '/?' --screen-out=" + screen);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\u25A0 Mode13h Unit by Vexel/TiNFOiL ORCHARDS\n");
  // ReadFile gives an empty string for a file it cannot read, so a screen that was never written
  // fails here as text not found.
  EXPECT_NE(qt_test::ReadFile(screen).find("\u25A0 Usage   : QUAVERTN.EXE <filename> [options]"),
            std::string::npos);
  std::remove(screen.c_str());
}

// "none" is a value --opl-port accepts, unlike "zz" above, so the run gets under way and ends with
// 1 rather than 2. The screen must still be written on this failing path, since the message is
// read from it.
TEST(ProgramRun, NoChipEndsWithStatusOne) {
  std::string screen = TempPath("no_chip.txt");
  RunResult run = Quavertone("--headless --opl-port=none --screen-out=" + screen);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(qt_test::ReadFile(screen).find("ADLIB ... not found !"), std::string::npos);
  std::remove(screen.c_str());
}

TEST(ProgramRun, AScreenThatCannotBeWrittenIsAFailure) {
  // The same '/?' run ends with 0 when its screen can be written, so the 1 expected here comes
  // from the missing folder alone. Standard error is joined in for the message check.
  RunResult run = Quavertone("--headless '/?' --screen-out=/nonexistent/dir/screen.txt", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("cannot write the screen"), std::string::npos) << run.out;
}

}  // namespace
