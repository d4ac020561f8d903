// The whole player in a pseudo-terminal: redirected standard streams, terminal types that
// cannot show the screen, NO_COLOR, the title that names the song and the end by a signal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/pty_reader.h"
#include "tests/common/read_file.h"
#include "tests/common/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = qt_test::ProgramPath();
const std::string kSong = std::string(QT_SOURCE_DIR) + "/songs/march.hsc";
constexpr const char* kBanner = "\xE2\x96\xA0 Mode13h Unit by Vexel/TiNFOiL ORCHARDS\n";
constexpr const char* kEnterAlternate = "\x1b[?1049h";
constexpr const char* kLeaveAlternate = "\x1b[?1049l";

// How the child's standard streams are wired.
enum class Wiring {
  kTerminal,          // stdin and stdout the pty
  kStdoutToFile,      // stdout to a file, stdin the pty
  kStdinFromNull,     // stdin /dev/null, stdout the pty
  kNoControllingTty,  // a new session without a terminal, stdout to a file, stdin /dev/null
  kAllOnTerminal,     // stdin, stdout and stderr the pty, as in a shell
  kStdoutToFull,      // stdout /dev/full (a full disk), stdin the pty
};

struct PlayerRun {
  std::string terminal;  // what the pty received
  std::string stdoutFile;
  std::string stderrText;
  int status = -1;
  termios after{};                           // the terminal's modes once the player has ended
  std::chrono::milliseconds afterSignal{0};  // from the signal to the end of the run
};

// Fills what the terminal holds of output until it can take no more, as a terminal that has
// stopped reading (a stopped pager, a frozen window) would be. The kernel moves output into
// the reading side's line buffer in the background; once that buffer is full (4 KiB unread),
// nothing makes room again.
void FillTerminal(int master) {
  const int writer = open(ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  const std::string block(4096, 'x');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    while (write(writer, block.data(), block.size()) > 0) {
    }
    int unread = 0;
    ioctl(master, FIONREAD, &unread);
    if (unread >= 4095 && write(writer, block.data(), 1) < 0 && errno == EAGAIN) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the terminal never filled";
      break;
    }
    pollfd fd{writer, POLLOUT, 0};
    poll(&fd, 1, 50);
  }
  close(writer);
}

// Runs the player with the arguments and environment; once the pty has received `typeAfter`
// (when given), types Esc, as often as it takes for the run to end, or sends `signal` once
// (when given) instead. A jammed terminal is filled and read no more before the signal.
PlayerRun RunPlayer(Wiring wiring, const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::string& typeAfter = kEnterAlternate, int signal = 0,
                    bool jammed = false) {
  PlayerRun run;
  fs::path folder = fs::temp_directory_path() / ("qt_pty_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path outPath = folder / "stdout", errPath = folder / "stderr";
  qt_test::ChildSetup setup;
  setup.argv = {kPlayer};
  setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
  const bool all = wiring == Wiring::kAllOnTerminal;
  const bool stdinFromPty = all || wiring == Wiring::kTerminal || wiring == Wiring::kStdoutToFile ||
                            wiring == Wiring::kStdoutToFull;
  const bool stdoutToPty = all || wiring == Wiring::kTerminal || wiring == Wiring::kStdinFromNull;
  setup.in = stdinFromPty ? qt_test::Stream::kPty : qt_test::Stream::kNull;
  setup.out = stdoutToPty ? qt_test::Stream::kPty : qt_test::Stream::kFile;
  setup.outFile = wiring == Wiring::kStdoutToFull ? "/dev/full" : outPath.string();
  setup.err = all ? qt_test::Stream::kPty : qt_test::Stream::kFile;
  setup.errFile = errPath.string();
  setup.pty = true;
  setup.controllingTerminal = wiring != Wiring::kNoControllingTty;
  setup.unset = {"NO_COLOR", "COLORTERM"};
  // No sound device, whatever the machine has.
  setup.environment = {{"TERM", "xterm-256color"}, {"SDL_AUDIODRIVER", "no-such-driver"}};
  setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
  const qt_test::Child started = qt_test::Start(setup);
  if (started.pid < 0) {
    ADD_FAILURE() << "the player cannot be started on a pseudo-terminal";
    return run;
  }
  const pid_t child = started.pid;
  const int master = started.pty;
  auto start = std::chrono::steady_clock::now();
  auto lastEsc = start - std::chrono::seconds(1);
  bool signalled = false;
  auto signalledAt = start;
  for (;;) {
    if (signalled && jammed) {
      usleep(5'000);  // nobody reads: the run's end is all there is to wait for
    } else {
      ReadPtyOnce(master, run.terminal, 20);
    }
    auto now = std::chrono::steady_clock::now();
    bool seen = !typeAfter.empty() && run.terminal.find(typeAfter) != std::string::npos;
    if (seen && signal != 0 && !signalled) {
      usleep(300'000);  // the song under way
      if (jammed) FillTerminal(master);
      signalledAt = std::chrono::steady_clock::now();
      kill(child, signal);
      signalled = true;
    } else if (seen && signal == 0 && now - lastEsc > std::chrono::milliseconds(400)) {
      (void)!write(master, "\x1b", 1);
      lastEsc = now;
    }
    if (waitpid(child, &run.status, WNOHANG) == child) {
      run.afterSignal = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - signalledAt);
      break;
    }
    if (now - start > std::chrono::seconds(20)) {
      kill(child, SIGKILL);
      waitpid(child, &run.status, 0);
      ADD_FAILURE() << "the player did not end";
      break;
    }
  }
  DrainPty(master, run.terminal, 50);
  tcgetattr(master, &run.after);
  close(master);
  run.stdoutFile = qt_test::ReadFile(outPath);
  run.stderrText = qt_test::ReadFile(errPath);
  fs::remove_all(folder);
  return run;
}

int ExitStatus(const PlayerRun& run) {
  // An exit status lies between 0 and 255, so -1 cannot be confused with one; it stands for a run
  // that was killed or never started.
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
}

class PlayerOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing player skips these tests instead of failing them.
    if (access(kPlayer.c_str(), X_OK) != 0) GTEST_SKIP() << "the player is not built";
  }
};

TEST_F(PlayerOnPty, RedirectedStreamsUseTheControllingTerminal) {
  struct Case {
    const char* name;
    Wiring wiring;
    bool bannerInFile;
  } cases[] = {
      {"stdout to a file", Wiring::kStdoutToFile, true},
      {"stdin from /dev/null", Wiring::kStdinFromNull, false},
  };
  for (const Case& c : cases) {
    // With the default arguments Esc is typed once the alternate screen is entered. A status of 0
    // thus needs the keys to arrive through the terminal even where stdin is /dev/null.
    PlayerRun run = RunPlayer(c.wiring, {kSong}, {});
    EXPECT_EQ(ExitStatus(run), 0) << c.name << ": " << run.stderrText;
    // The screen and the keys went through the terminal: Esc ended the song and the run.
    EXPECT_NE(run.terminal.find(kEnterAlternate), std::string::npos) << c.name;
    EXPECT_NE(run.terminal.find(kLeaveAlternate), std::string::npos) << c.name;
    EXPECT_NE(run.terminal.find("testers"), std::string::npos) << c.name << ": the farewell";
    if (c.bannerInFile) {
      // Equality, not a search: one escape sequence or line of the farewell in the file would fail
      // the case.
      EXPECT_EQ(run.stdoutFile, kBanner) << c.name << ": the banner alone goes to stdout";
      // The banner must go to one place only, so a redirected one may not appear on the terminal
      // as well.
      EXPECT_EQ(run.terminal.find("Mode13h Unit"), std::string::npos) << c.name;
    } else {
      EXPECT_NE(run.terminal.find("Mode13h Unit by Vexel"), std::string::npos) << c.name;
    }
  }
}

// The banner to a full standard output: the run plays on the terminal and ends as a failure
// that names the reason, though the stream failed long before the end.
TEST_F(PlayerOnPty, AFullStandardOutputIsAFailureWithItsReason) {
  PlayerRun run = RunPlayer(Wiring::kStdoutToFull, {"--audio=none", kSong}, {});
  EXPECT_EQ(ExitStatus(run), 1) << run.stderrText;
  EXPECT_NE(run.stderrText.find("cannot write to standard output: No space left on device"),
            std::string::npos)
      << run.stderrText;
}

TEST_F(PlayerOnPty, RefusedWhereNoScreenCanBeShown) {
  struct Case {
    const char* name;
    Wiring wiring;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> saying;
  } cases[] = {
      {"no controlling terminal",
       Wiring::kNoControllingTty,
       {kSong},
       {},
       {"not a terminal", "--window", "--render"}},
      {"TERM=dumb",
       Wiring::kTerminal,
       {kSong},
       {{"TERM", "dumb"}},
       {"terminal type 'dumb'", "--window", "--render"}},
      {"TERM=dumb, --terminal",
       Wiring::kTerminal,
       {"--terminal", kSong},
       {{"TERM", "dumb"}},
       {"terminal type 'dumb'"}},
      {"--fullscreen in a terminal",
       Wiring::kTerminal,
       {"--fullscreen", kSong},
       {},
       {"--fullscreen", "--window", "terminal"}},
  };
  for (const Case& c : cases) {
    // The empty text means that no key is typed. A player that opened its screen instead of
    // refusing would run into the time limit and fail.
    PlayerRun run = RunPlayer(c.wiring, c.arguments, c.environment, "");
    EXPECT_EQ(ExitStatus(run), 2) << c.name;
    for (const std::string& words : c.saying) {
      // Only fragments are compared: the cause of the refusal and, where listed, the options that
      // the message should offer instead.
      EXPECT_NE(run.stderrText.find(words), std::string::npos) << c.name << ": " << run.stderrText;
    }
    EXPECT_EQ(run.terminal.find(kEnterAlternate), std::string::npos) << c.name;
    EXPECT_EQ(run.stdoutFile.find("Mode13h"), std::string::npos) << c.name << ": nothing ran";
  }
}

TEST_F(PlayerOnPty, NoColorSendsNoColourSequences) {
  // Every SGR parameter list the terminal received, as numbers.
  auto parameters = [](const std::string& output) {
    std::vector<int> found;
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (std::sregex_iterator it(output.begin(), output.end(), sgr), end; it != end; ++it) {
      std::string list = (*it)[1];
      // An empty parameter counts as 0, as terminals read it. The bound includes the list's size,
      // so an empty list still gives one 0, while 0;97;44 gives 0, 97 and 44 with the last end
      // taken from the size.
      for (size_t at = 0; at <= list.size();) {
        size_t next = std::min(list.find(';', at), list.size());
        found.push_back(next > at ? std::stoi(list.substr(at, next - at)) : 0);
        at = next + 1;
      }
    }
    return found;
  };
  PlayerRun coloured = RunPlayer(Wiring::kTerminal, {kSong}, {});
  PlayerRun plain = RunPlayer(Wiring::kTerminal, {kSong}, {{"NO_COLOR", "1"}});
  ASSERT_EQ(ExitStatus(plain), 0) << plain.stderrText;
  // Covers the 16 basic colours, the prefixes 38 and 48 of extended ones, and 39 and 49, so even a
  // return to the default colour counts as a colour sequence.
  auto isColour = [](int p) { return (p >= 30 && p <= 49) || (p >= 90 && p <= 107); };
  std::vector<int> withColour = parameters(coloured.terminal);
  std::vector<int> without = parameters(plain.terminal);
  // The counter-check: if the coloured run had no match either, the absence of colours in the
  // plain run would prove nothing.
  EXPECT_TRUE(std::any_of(withColour.begin(), withColour.end(), isColour));
  EXPECT_FALSE(std::any_of(without.begin(), without.end(), isColour));
  // The white title text shows bold; the player screen's text stays readable.
  EXPECT_NE(std::find(without.begin(), without.end(), 1), without.end());
  EXPECT_NE(plain.terminal.find("QUAVERTONE"), std::string::npos);
  // An empty NO_COLOR asks for nothing.
  PlayerRun empty = RunPlayer(Wiring::kTerminal, {kSong}, {{"NO_COLOR", ""}});
  // The child removes NO_COLOR first and then sets it to an empty value, so this run has the
  // variable defined but empty, unlike the first run, where it is missing.
  std::vector<int> emptyParameters = parameters(empty.terminal);
  EXPECT_TRUE(std::any_of(emptyParameters.begin(), emptyParameters.end(), isColour));
}

TEST_F(PlayerOnPty, TheTitleNamesTheSongWhileItPlaysAndIsPutBack) {
  // xterm's window operations 22 and 23 push the title onto the terminal's stack and pop it again,
  // which lets a program change the title without knowing the old one.
  const std::string save = "\x1b[22;0t", restore = "\x1b[23;0t";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string title;
  } cases[] = {
      {"no sound device", {kSong}, "Quavertone - march.hsc (no sound device)"},
      {"silent on request", {"--audio=none", kSong}, "Quavertone - march.hsc"},
  };
  for (const Case& c : cases) {
    const std::string set = "\x1b]2;" + c.title + "\x07";
    // The title sequence itself is the text to wait for, so Esc is typed only once the exact title
    // has arrived. With a wrong title the run would reach its time limit.
    PlayerRun run = RunPlayer(Wiring::kTerminal, c.arguments, {}, set);
    EXPECT_EQ(ExitStatus(run), 0) << c.name << ": " << run.stderrText;
    size_t saved = run.terminal.find(save);
    size_t titled = run.terminal.find(set);
    // The last restore is the one that counts, since the title may be saved and restored more than
    // once in a run.
    size_t restored = run.terminal.rfind(restore);
    ASSERT_NE(saved, std::string::npos) << c.name;
    ASSERT_NE(titled, std::string::npos) << c.name;
    ASSERT_NE(restored, std::string::npos) << c.name;
    EXPECT_LT(saved, titled) << c.name;
    EXPECT_LT(titled, restored) << c.name;
    // Every title set is taken back as often: the terminal's own title is on top at the end.
    size_t saves = 0, restores = 0;
    // Each search starts one byte after the last match, so every occurrence is counted and the
    // loop ends when none is left.
    for (size_t at = run.terminal.find(save); at != std::string::npos;
         at = run.terminal.find(save, at + 1))
      ++saves;
    for (size_t at = run.terminal.find(restore); at != std::string::npos;
         at = run.terminal.find(restore, at + 1))
      ++restores;
    EXPECT_EQ(saves, restores) << c.name;
  }
}

TEST_F(PlayerOnPty, AFileNameCannotWriteControlSequencesIntoTheTitle) {
  fs::path folder = fs::temp_directory_path() / ("qt_title_" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The name holds three control bytes: an ESC that opens a title sequence, the BEL that ends it,
  // and an ESC that begins a clear-screen command.
  const fs::path song = folder / "a\x1b]0;owned\x07\x1b[2Jb.hsc";
  fs::copy_file(kSong, song, fs::copy_options::overwrite_existing);
  // Waits only for the start of a title sequence, because the text that follows is what the test
  // examines.
  PlayerRun run = RunPlayer(Wiring::kTerminal, {"--audio=none", song.string()}, {}, "\x1b]2;");
  // Removed before the checks, since a failed ASSERT returns at once and would leave the folder
  // behind.
  fs::remove_all(folder);
  EXPECT_EQ(ExitStatus(run), 0) << run.stderrText;
  size_t titled = run.terminal.find("\x1b]2;");
  ASSERT_NE(titled, std::string::npos);
  // The first BEL after the start ends the title. A BEL let through from the file name would cut
  // it short here and fail the comparison below.
  size_t end = run.terminal.find('\x07', titled);
  ASSERT_NE(end, std::string::npos);
  // The title's text begins after the four bytes ESC ] 2 ; and each of the three control bytes
  // must have become one question mark, with the printable characters kept.
  EXPECT_EQ(run.terminal.substr(titled + 4, end - titled - 4), "Quavertone - a?]0;owned??[2Jb.hsc");
  // Looks at the whole output, because the name could also reach the terminal outside the title.
  EXPECT_EQ(run.terminal.find("owned\x07"), std::string::npos);
}

TEST_F(PlayerOnPty, ASignalFromOutsideEndsTheRunWithItsStatusOnceTheTerminalIsBack) {
  const std::string title = "\x1b]2;Quavertone - march.hsc\x07";
  const std::string restoreTitle = "\x1b[23;0t";
  struct Case {
    const char* name;
    // The expected status is 128 plus the signal number, the shell's convention: 15 gives 143, 1
    // gives 129 and 2 gives 130.
    int signal;
    int status;
  } cases[] = {
      {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129},
      {"SIGINT sent with kill", SIGINT, 130},
  };
  for (const Case& c : cases) {
    PlayerRun run = RunPlayer(Wiring::kTerminal, {"--audio=none", kSong}, {}, title, c.signal);
    // A process ended by a signal's default action does not count as exited, so this holds only if
    // the player caught the signal and left by itself.
    ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": not killed, but an orderly end";
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.name << ": " << run.stderrText;
    // The screen is left, the title put back and the farewell shown, in that order.
    size_t titled = run.terminal.find(title);
    // The last occurrences are compared, because the order matters at the end of the run and
    // earlier ones may come from its start or middle.
    size_t left = run.terminal.rfind(kLeaveAlternate);
    size_t restored = run.terminal.rfind(restoreTitle);
    size_t farewell = run.terminal.rfind("testers");
    ASSERT_NE(titled, std::string::npos) << c.name;
    ASSERT_NE(left, std::string::npos) << c.name;
    ASSERT_NE(restored, std::string::npos) << c.name;
    ASSERT_NE(farewell, std::string::npos) << c.name;
    EXPECT_LT(titled, left) << c.name;
    EXPECT_LT(left, restored) << c.name;
    EXPECT_LT(restored, farewell) << c.name;
    // The terminal's modes are back: lines, echo and the keys that send signals.
    EXPECT_TRUE(run.after.c_lflag & ICANON) << c.name;
    EXPECT_TRUE(run.after.c_lflag & ECHO) << c.name;
    EXPECT_TRUE(run.after.c_lflag & ISIG) << c.name;
  }
}

// A terminal that takes no more output does not hold the player: the screen drops frames, a
// signal still ends the run, and the terminal's modes come back, each wait for the stuck
// terminal bounded.
TEST_F(PlayerOnPty, ATerminalThatDoesNotReadStillEndsAtASignal) {
  const std::string title = "\x1b]2;Quavertone - march.hsc\x07";
  // The signals the player ends on as a run ends (128 + N), and those that end the process by
  // their default course once the terminal is restored (1000 + N here).
  struct Case {
    int signal;
    int ending;
  } cases[] = {
      {SIGTERM, 143},
      {SIGINT, 130},
      {SIGHUP, 129},
      {SIGQUIT, 1000 + SIGQUIT},
      {SIGUSR1, 1000 + SIGUSR1},
      {SIGALRM, 1000 + SIGALRM},
  };
  for (const Case& c : cases) {
    PlayerRun run =
        RunPlayer(Wiring::kTerminal, {"--audio=none", kSong}, {}, title, c.signal, /*jammed=*/true);
    const int ending =
        WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 1000 + WTERMSIG(run.status);
    EXPECT_EQ(ending, c.ending) << strsignal(c.signal) << ": " << run.stderrText;
    EXPECT_TRUE(run.after.c_lflag & ICANON) << strsignal(c.signal);
    EXPECT_TRUE(run.after.c_lflag & ECHO) << strsignal(c.signal);
    EXPECT_TRUE(run.after.c_lflag & ISIG) << strsignal(c.signal);
    std::cout << strsignal(c.signal) << ": ended " << run.afterSignal.count()
              << " ms after the signal\n";
  }
}

// Each file that did not play gets a line on standard error once the screen is put back:
// the error window alone leaves the shell without the name or the reason.
TEST_F(PlayerOnPty, FilesThatDidNotPlayAreNamedAfterTheScreenIsRestored) {
  const fs::path folder = fs::temp_directory_path() / ("qt_unplayed_" + std::to_string(getpid()));
  fs::create_directories(folder / "songs");
  const fs::path big = folder / "big.hsc";
  std::ofstream(big, std::ios::binary) << std::string(2 << 20, '\0');
  const std::string missing = (folder / "missing.hsc").string();
  PlayerRun run =
      RunPlayer(Wiring::kAllOnTerminal, {missing, (folder / "songs").string(), big.string()}, {});
  fs::remove_all(folder);
  EXPECT_EQ(ExitStatus(run), 1);
  const size_t restored = run.terminal.rfind(kLeaveAlternate);
  ASSERT_NE(restored, std::string::npos) << run.terminal;
  const std::string after = run.terminal.substr(restored);
  const std::string lines[] = {
      "quavertone: " + missing + ": not found\r\n",
      "quavertone: " + (folder / "songs").string() +
          ": a folder (named alone, it opens the file selector there)\r\n",
      "quavertone: " + big.string() + ": larger than a song can be (at most 1 MiB)\r\n",
  };
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = after.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << " in " << after;
    if (at != std::string::npos) from = at + line.size();
  }
  // Nothing of it went to the screen while the player had it.
  EXPECT_EQ(run.terminal.substr(0, restored).find("quavertone: "), std::string::npos);
}

}  // namespace
