// The built program and the files it reads and writes: refusals without --force, no half
// files, inputs that are not songs, standard output and the exit statuses of the README.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/run_program.h"
#include "tests/common/signal_handlers.h"
#include "tests/common/test_folder.h"

namespace {

namespace fs = std::filesystem;

using RunResult = qt_test::ProgramRun;  // out: stdout and stderr together

// Runs a shell command line in which "Q" stands for the program; output of both streams.
RunResult Shell(const std::string& line) {
  std::string command;
  for (char c : line) {
    if (c == 'Q' && (command.empty() || command.back() == ' ' || command.back() == '(')) {
      command += qt_test::ProgramPath();
    } else {
      command += c;
    }
  }
  return qt_test::RunShell("(" + command + ") 2>&1");
}

std::string Song(const std::string& name) {
  return std::string(QT_SOURCE_DIR) + "/songs/" + name;
}

std::vector<int16_t> Samples(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A folder of its own per test, removed afterwards; the tests cd into it.
class FileSafety : public qt_test::TestFolder {
 protected:
  FileSafety() : TestFolder("qt_files") {}
  RunResult Run(const std::string& line) const {
    return Shell("cd '" + dir_.string() + "' && " + line);
  }
  // Every name in the folder (recursively), temporary files included.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    const fs::path root = folder.empty() ? dir_ : dir_ / folder;
    if (!fs::exists(root)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      names.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- Never replace without --force --------------------------------------------------------

TEST_F(FileSafety, EveryOutputRefusesAnExistingFileUnlessForced) {
  struct Case {
    const char* what;
    std::string line;
    const char* target;  // the file the line writes
  } cases[] = {
      {"--render", "Q --render=target --format=wav --seconds=1 " + Song("minuet.hsc"), "target"},
      {"--render vgm", "Q --render=target --format=vgm --seconds=1 " + Song("minuet.hsc"),
       "target"},
      {"--render-dir", "Q --render-dir=. --format=wav --seconds=1 " + Song("minuet.hsc"),
       "minuet.wav"},
      {"--render-dir vgm", "Q --render-dir=. --format=vgm --seconds=1 " + Song("minuet.hsc"),
       "minuet.vgm"},
      {"--opl-log", "Q --opl-log=target --ticks=3 " + Song("minuet.hsc"), "target"},
      {"--screen-out", "Q --headless /? --screen-out=target", "target"},
  };
  for (const Case& c : cases) {
    const std::string target = c.target;
    const std::string& line = c.line;
    WriteAll(Path(target), "keep");
    RunResult refused = Run(line);
    EXPECT_EQ(refused.status, 1) << c.what << ": " << refused.out;
    EXPECT_NE(refused.out.find("exists (--force replaces it)"), std::string::npos)
        << c.what << ": " << refused.out;
    EXPECT_EQ(qt_test::ReadFile(Path(target)), "keep") << c.what;

    RunResult forced = Run(line + " --force");
    EXPECT_EQ(forced.status, 0) << c.what << ": " << forced.out;
    EXPECT_NE(qt_test::ReadFile(Path(target)), "keep") << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{target}) << c.what << ": no temporary left";
    fs::remove(Path(target));
  }
}

// A write that fails (here at the file size limit, as on a full disk) leaves the old file, and
// a symbolic link is replaced or kept but never followed to delete.
TEST_F(FileSafety, AFailedWriteKeepsWhatWasThere) {
  for (const std::string extension : {".wav", ".vgm"}) {
    const std::string keep = "keep" + extension, victim = "victim" + extension,
                      link = "link" + extension;
    WriteAll(Path(keep), "old");
    WriteAll(Path(victim), "victim");
    fs::create_symlink(victim, Path(link));
    // 8 KiB: less than 30 seconds of audio, and than the song's whole pass as VGM (25 KB).
    const std::string length = extension == ".wav" ? " --seconds=30 " : " ";
    for (const std::string& name : {keep, link}) {
      RunResult run = Run("trap '' XFSZ; ulimit -f 8; Q --force --render=" + name + length +
                          Song("minuet.hsc"));
      EXPECT_EQ(run.status, 1) << name << ": " << run.out;
      EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
      EXPECT_EQ(qt_test::ReadFile(Path(keep)), "old");
      EXPECT_EQ(qt_test::ReadFile(Path(victim)), "victim");
      EXPECT_TRUE(fs::is_symlink(Path(link)));
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{keep, link, victim}));
    // Forced and whole, the link itself is replaced; the file it pointed at is left alone.
    RunResult run = Run("Q --force --render=" + link + " --seconds=1 " + Song("minuet.hsc"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(fs::is_symlink(Path(link)));
    EXPECT_EQ(qt_test::ReadFile(Path(victim)), "victim");
    for (const std::string& name : {keep, link, victim}) fs::remove(Path(name));
  }
}

// ---- No half files -------------------------------------------------------------------------

// Runs the program in folder and sends it the signal once it catches that signal and ready()
// holds (checked every few milliseconds, for a minute at most); its exit status, or 1000 + the
// signal that ended it.
int SpawnAndSignalWhen(const std::vector<std::string>& words, const std::string& folder, int signal,
                       const std::function<bool()>& ready) {
  qt_test::ChildSetup setup;
  setup.argv = words;
  setup.out = qt_test::Stream::kInherit;
  setup.err = qt_test::Stream::kNull;
  setup.folder = folder;
  qt_test::Child child = qt_test::Start(setup);
  if (child.pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Never before the program has put in its handler, however busy the machine.
  while (!(qt_test::CatchesSignal(child.pid, signal) && ready()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child.pid, signal);
  const int raw = qt_test::WaitEnd(child, std::chrono::minutes(1));
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
}

int SpawnAndSignalAfter(const std::vector<std::string>& words, const std::string& folder,
                        int signal, std::chrono::milliseconds after) {
  const auto when = std::chrono::steady_clock::now() + after;
  return SpawnAndSignalWhen(words, folder, signal,
                            [&] { return std::chrono::steady_clock::now() >= when; });
}

TEST_F(FileSafety, ASignalledRenderLeavesNothingAndEndsWith128PlusN) {
  const std::string program = std::string(QT_BINARY_DIR) + "/quavertone";
  struct Case {
    int signal;
    int status;
    std::vector<std::string> words;
  } cases[] = {
      {SIGINT,
       130,
       {program, "--render=long.wav", "--loops=5000", "--seconds=86400", Song("minuet.hsc")}},
      {SIGTERM,
       143,
       {program, "--render-dir=out", "--jobs=2", "--loops=5000", "--seconds=86400", Song("*.hsc")}},
      {SIGHUP,
       129,
       {program, "--render=long.flac", "--loops=5000", "--seconds=86400", Song("march.hsc")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpawnAndSignalAfter(c.words, dir_.string(), c.signal, std::chrono::seconds(1)),
              c.status)
        << strsignal(c.signal);
    const std::vector<std::string> left = Names();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"out"})
        << strsignal(c.signal) << ": " << (left.empty() ? "" : left.back());
    EXPECT_TRUE(Names("out").empty()) << strsignal(c.signal);
  }
}

// A VGM batch is quick per song, so the signal comes between and during renders (once the
// first file is there): the files already done stay, whole; the ones under way leave no
// temporary behind.
TEST_F(FileSafety, ASignalledVgmBatchLeavesOnlyWholeFiles) {
  fs::create_directories(Path("in"));
  constexpr int kSongs = 300;
  // Copies first: the temporary folder may be on another file system than the checkout, and
  // a hard link cannot cross file systems.
  fs::copy_file(Song("minuet.hsc"), Path("in/song0.hsc"));
  fs::copy_file(Song("march.hsc"), Path("in/song1.hsc"));
  for (int i = 2; i < kSongs; ++i) {
    fs::create_hard_link(Path(i % 2 ? "in/song1.hsc" : "in/song0.hsc"),
                         Path("in/song" + std::to_string(i) + ".hsc"));
  }
  const std::string program = std::string(QT_BINARY_DIR) + "/quavertone";
  const auto done = [&] {
    for (const std::string& name : Names("out")) {
      if (name.find(".part") == std::string::npos) return true;
    }
    return false;
  };
  EXPECT_EQ(
      SpawnAndSignalWhen({program, "--render-dir=out", "--format=vgm", "--jobs=2", "in/*.hsc"},
                         dir_.string(), SIGINT, done),
      130);
  const std::vector<std::string> left = Names("out");
  EXPECT_LT(left.size(), static_cast<size_t>(kSongs)) << "the batch ended before the signal";
  for (const std::string& name : left) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    const std::string bytes = qt_test::ReadFile(Path("out/" + name));
    ASSERT_GE(bytes.size(), 8u) << name;
    EXPECT_EQ(bytes.substr(0, 4), "Vgm ") << name;
    // The EOF offset, relative to its own field at 4, says where the file ends.
    uint32_t eof = 0;
    for (int i = 3; i >= 0; --i) eof = eof << 8 | static_cast<uint8_t>(bytes[4 + i]);
    EXPECT_EQ(eof + 4u, bytes.size()) << name;
  }
}

// ---- Inputs that are not songs ---------------------------------------------------------------

TEST_F(FileSafety, JunkAndNonFilesAreRefusedWithoutOutput) {
  WriteAll(Path("empty.hsc"), "");
  std::string random;
  for (int i = 0; i < 100; ++i) random += static_cast<char>((i * 73 + 11) & 0xFF);
  WriteAll(Path("random.hsc"), random);
  WriteAll(Path("text.hsc"), "This is a text file, not a song.\n");
  ASSERT_EQ(mkfifo(Path("fifo.hsc").c_str(), 0600), 0);
  struct Case {
    const char* song;
    const char* says;
  } songs[] = {
      {"empty.hsc", "not a song: 0 bytes"},
      {"random.hsc", "not a song: 100 bytes"},
      {"text.hsc", "not a song: 33 bytes"},
      {"fifo.hsc", "is a FIFO, not a file"},
  };
  const char* modes[] = {"Q --render=out.wav ",
                         "Q --render=out.vgm ",
                         "Q --info ",
                         "Q --info=json ",
                         "Q --render-dir=out ",
                         "Q --render-dir=out --format=vgm ",
                         "Q --render=- --format=vgm "};
  for (const Case& s : songs) {
    for (const char* mode : modes) {
      RunResult run = Run(std::string("timeout 20 ") + mode + s.song);
      EXPECT_EQ(run.status, 1) << mode << s.song << ": " << run.out;
      EXPECT_NE(run.out.find(std::string(s.song) + ": " + s.says), std::string::npos)
          << mode << s.song << ": " << run.out;
      EXPECT_FALSE(fs::exists(Path("out.wav"))) << mode << s.song;
      EXPECT_FALSE(fs::exists(Path("out.vgm"))) << mode << s.song;
      EXPECT_TRUE(Names("out").empty()) << mode << s.song;
    }
  }
  RunResult log = Run("timeout 20 Q --opl-log=- --ticks=2 fifo.hsc");
  EXPECT_EQ(log.status, 1) << log.out;
  EXPECT_NE(log.out.find("is a FIFO, not a file"), std::string::npos) << log.out;

  // A batch goes on with the good songs and still ends as a failure.
  fs::copy_file(Song("minuet.hsc"), Path("good.hsc"));
  RunResult batch = Run("Q --render-dir=out --format=wav --seconds=1 '*.hsc'");
  EXPECT_EQ(batch.status, 1) << batch.out;
  EXPECT_EQ(Names("out"), std::vector<std::string>{"good.wav"}) << batch.out;
}

TEST_F(FileSafety, ASongFromAPipeIsReadToItsEnd) {
  const std::string song = Song("minuet.hsc");
  RunResult fromFile = Run("Q --opl-log=- --ticks=20 " + song);
  RunResult fromPipe = Run("cat " + song + " | Q --opl-log=- --ticks=20 /dev/stdin");
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.out;
  EXPECT_EQ(fromPipe.out, fromFile.out);
  ASSERT_GT(fromFile.out.size(), 1000u);

  EXPECT_EQ(Run("Q --render=file.wav --seconds=2 " + song).status, 0);
  EXPECT_EQ(Run("cat " + song + " | Q --render=pipe.wav --seconds=2 -").status, 0);
  EXPECT_EQ(Run("Q --render=stdin.wav --seconds=2 /dev/stdin < " + song).status, 0);
  const std::vector<int16_t> fromDisk = Samples(Path("file.wav"));
  ASSERT_EQ(fromDisk.size(), 2u * 48000);
  EXPECT_EQ(Samples(Path("pipe.wav")), fromDisk);
  EXPECT_EQ(Samples(Path("stdin.wav")), fromDisk);
}

// ---- Options and standard output ---------------------------------------------------------------

TEST_F(FileSafety, OptionsAndStatuses) {
  WriteAll(Path("plain"), "x");
  // Facts of more songs than the output's buffer holds: the write fails before the last one.
  std::string manySongs;
  for (int i = 0; i < 40; ++i) manySongs += " " + Song("minuet.hsc");
  struct Case {
    std::string line;
    int status;
    const char* says;
  } cases[] = {
      // A full disk names its reason; --format chooses the format of a name without one.
      {"Q --render=/dev/full --format=wav --seconds=1 " + Song("minuet.hsc"), 1,
       "No space left on device"},
      {"Q --render=/dev/full --format=vgm " + Song("minuet.hsc"), 1, "No space left on device"},
      {"Q --render=- --format=vgm " + Song("minuet.hsc") + " > /dev/full", 1,
       "No space left on device"},
      {"Q --render=/dev/null --seconds=1 " + Song("minuet.hsc"), 1, "--format must say which"},
      // Standard output that is full is a failure with a message.
      {"Q --help > /dev/full", 1, "No space left on device"},
      {"Q --version > /dev/full", 1, "No space left on device"},
      {"Q --info " + Song("minuet.hsc") + " > /dev/full", 1, "No space left on device"},
      {"Q --info=json " + Song("minuet.hsc") + " > /dev/full", 1, "No space left on device"},
      {"Q --info" + manySongs + " > /dev/full", 1, "No space left on device"},
      {"Q --opl-log=- --ticks=5 " + Song("minuet.hsc") + " > /dev/full", 1,
       "No space left on device"},
      // The player's start-up banner goes to standard output too.
      {"Q --headless '/?' > /dev/full", 1, "cannot write to standard output"},
      // An existing screen file is refused before the run, not after it.
      {"Q --headless --screen-out=plain --keys=1000000:Esc " + Song("minuet.hsc"), 1,
       "plain': exists (--force replaces it)"},
      // Frames are whole numbers; a sign would wrap around.
      {"Q --headless --keys=-1:Esc " + Song("minuet.hsc"), 2, "--keys: cannot read '-1:Esc'"},
      {"Q --headless --keys=1.5:Esc " + Song("minuet.hsc"), 2, "--keys: cannot read"},
      {"Q --seconds=inf --render=x.wav " + Song("minuet.hsc"), 2, "up to 86400"},
      {"Q --loops=0 --render=x.wav " + Song("minuet.hsc"), 2, "from 1 to 1000000"},
      // A value as the next word.
      {"Q --render x.wav --seconds 1 " + Song("minuet.hsc"), 0, "x.wav: 0:01"},
      // Folder errors give the real reason; a mask that matches nothing makes nothing.
      {"Q --render-dir=plain/sub " + Song("minuet.hsc"), 1, "plain/sub: Not a directory"},
      {"Q --render-dir=made 'nothing/*.hsc'", 1, "no song matches nothing/*.hsc"},
      // A missing song.
      {"Q --render=y.wav missing.hsc", 1, "missing.hsc: No such file or directory"},
      {"Q --info missing.hsc", 1, "missing.hsc: No such file or directory"},
      {"Q --headless --keys=1:Esc missing.hsc", 1, ""},
  };
  for (const Case& c : cases) {
    RunResult run = Run(c.line);
    EXPECT_EQ(run.status, c.status) << c.line << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.line << ": " << run.out;
  }
  EXPECT_FALSE(fs::exists(Path("made")));
  EXPECT_FALSE(fs::exists(Path("y.wav")));
}

TEST_F(FileSafety, InfoExpandsMasksAsPlayingDoes) {
  RunResult run = Shell("Q --info '" + std::string(QT_SOURCE_DIR) + "/songs/*.hsc'");
  EXPECT_EQ(run.status, 0) << run.out;
  size_t files = 0;
  for (size_t at = run.out.find("file: "); at != std::string::npos;
       at = run.out.find("file: ", at + 1)) {
    ++files;
  }
  EXPECT_EQ(files, 3u) << run.out;
  RunResult json = Shell("Q --info=json '" + std::string(QT_SOURCE_DIR) + "/songs/m*.hsc'");
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
  EXPECT_EQ(json.out.rfind("{\"file\":\"", 0), 0u) << json.out;
}

// --render=- on a terminal would print megabytes of binary; a pipe takes it (RF64 when the
// data passes 4 GiB).
TEST_F(FileSafety, AudioOnStandardOutputOnlyToAPipe) {
  RunResult tty = Run("script -qec '" + std::string(QT_BINARY_DIR) +
                      "/quavertone --render=- --seconds=1 " + Song("minuet.hsc") + "' /dev/null");
  if (tty.out.find("script: ") == 0) GTEST_SKIP() << "no script(1) to make a terminal";
  EXPECT_NE(tty.out.find("standard output, which is a terminal"), std::string::npos) << tty.out;
  EXPECT_LT(tty.out.size(), 400u);

  RunResult small = Run("Q --render=- --seconds=1 " + Song("minuet.hsc") + " | head -c 4");
  EXPECT_EQ(small.out.substr(0, 4), "RIFF");
  RunResult large = Run("Q --render=- --loops=1000 --seconds=3000 --channels=2 --rate=384000 " +
                        Song("minuet.hsc") + " | head -c 80 | od -An -c | tr -d ' \\n'");
  EXPECT_EQ(large.out.substr(0, 4), "RF64") << large.out;
  EXPECT_NE(large.out.find("ds64"), std::string::npos) << large.out;
}

// ---- Batches -------------------------------------------------------------------------------

TEST_F(FileSafety, RenderDirGivesCollidingSongsDistinctNames) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  fs::copy_file(Song("minuet.hsc"), Path("a/x.hsc"));
  fs::copy_file(Song("march.hsc"), Path("b/x.hsc"));
  RunResult run = Run("Q --render-dir=out --format=wav --seconds=1 a/x.hsc b/x.hsc");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("b/x.hsc goes to out/x-2.wav: out/x.wav is a/x.hsc"), std::string::npos)
      << run.out;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"x-2.wav", "x.wav"}));
  EXPECT_NE(qt_test::ReadFile(Path("out/x.wav")), qt_test::ReadFile(Path("out/x-2.wav")));
  // Forced again: still two files, neither rendered over the other.
  RunResult again = Run("Q --force --render-dir=out --format=wav --seconds=1 a/x.hsc b/x.hsc");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"x-2.wav", "x.wav"}));
}

}  // namespace
