// The built program and the files it reads and writes: refusals without --force, no half
// files, inputs that are not songs, standard output and the exit statuses of the README.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/run_program.h"
#include "tests/common/signal_handlers.h"
#include "tests/common/test_folder.h"

namespace {

namespace fs = std::filesystem;

// The sanitizers' run time needs room of its own (shadow memory, a thread for the leak check)
// that the limits some tests put on the program do not leave.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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
// a symbolic link is neither followed to replace what it names nor replaced itself.
TEST_F(FileSafety, AFailedWriteKeepsWhatWasThere) {
  for (const std::string extension : {".wav", ".vgm"}) {
    const std::string keep = "keep" + extension, victim = "victim" + extension,
                      link = "link" + extension;
    WriteAll(Path(keep), "old");
    WriteAll(Path(victim), "victim");
    fs::create_symlink(victim, Path(link));
    // 8 KiB: less than 30 seconds of audio, and than the song's whole pass as VGM (25 KB).
    const std::string length = extension == ".wav" ? " --seconds=30 " : " ";
    RunResult run =
        Run("trap '' XFSZ; ulimit -f 8; Q --force --render=" + keep + length + Song("minuet.hsc"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
    EXPECT_EQ(qt_test::ReadFile(Path(keep)), "old");
    RunResult linked = Run("Q --force --render=" + link + " --seconds=1 " + Song("minuet.hsc"));
    EXPECT_EQ(linked.status, 1) << linked.out;
    EXPECT_NE(linked.out.find("is a symbolic link (--force replaces only files)"),
              std::string::npos)
        << linked.out;
    EXPECT_TRUE(fs::is_symlink(Path(link)));
    EXPECT_EQ(qt_test::ReadFile(Path(victim)), "victim");
    EXPECT_EQ(Names(), (std::vector<std::string>{keep, link, victim}));
    for (const std::string& name : {keep, link, victim}) fs::remove(Path(name));
  }
}

// --force replaces a regular file only, and the new file keeps the old one's permissions and
// owner; a link to a device is written through and stays a link.
TEST_F(FileSafety, ForceReplacesOnlyFilesAndKeepsTheirModeAndOwner) {
  const std::string song = " --seconds=1 " + Song("minuet.hsc");
  WriteAll(Path("old.wav"), "old");
  ASSERT_EQ(chmod(Path("old.wav").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(Path("old.wav").c_str(), 65534, 65534), 0);
  }
  RunResult replaced = Run("Q --force --render=old.wav" + song);
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  struct stat after {};
  ASSERT_EQ(stat(Path("old.wav").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
  }
  EXPECT_EQ(qt_test::ReadFile(Path("old.wav")).substr(0, 4), "RIFF");

  fs::create_symlink("/dev/null", Path("null.wav"));
  fs::create_directories(Path("fakedev"));
  fs::create_symlink("/proc/self/fd/1", Path("fakedev/stdout"));
  struct Case {
    const char* line;
    int status;
    const char* link;
  } cases[] = {
      {"Q --force --render=null.wav", 0, "null.wav"},
      {"Q --force --format=wav --render=fakedev/stdout", 1, "fakedev/stdout"},
  };
  for (const Case& c : cases) {
    RunResult run = Run(std::string(c.line) + song + " > out.txt");
    EXPECT_EQ(run.status, c.status) << c.line << ": " << run.out;
    EXPECT_TRUE(fs::is_symlink(Path(c.link))) << c.line;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"fakedev", "fakedev/stdout", "null.wav", "old.wav",
                                               "out.txt"}));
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

// Every signal whose default ends the process removes what a render has under way and then
// ends it by that signal, as the default would have (the parent sees the signal).
TEST_F(FileSafety, ASignalledRenderLeavesNothingAndEndsByThatSignal) {
  const std::string program = std::string(QT_BINARY_DIR) + "/quavertone";
  const std::vector<std::string> wav = {program, "--render=long.wav", "--loops=5000",
                                        "--seconds=86400", Song("minuet.hsc")};
  const std::vector<std::string> flac = {program, "--render=long.flac", "--loops=5000",
                                         "--seconds=86400", Song("march.hsc")};
  const std::vector<std::string> batch = {program,        "--render-dir=out", "--jobs=2",
                                          "--loops=5000", "--seconds=86400",  Song("*.hsc")};
  struct Case {
    int signal;
    const std::vector<std::string>& words;
  } cases[] = {
      {SIGINT, wav},  {SIGTERM, batch}, {SIGHUP, flac}, {SIGQUIT, wav},  {SIGPIPE, flac},
      {SIGXFSZ, wav}, {SIGUSR1, batch}, {SIGALRM, wav}, {SIGABRT, flac},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpawnAndSignalAfter(c.words, dir_.string(), c.signal, std::chrono::seconds(1)),
              1000 + c.signal)
        << strsignal(c.signal);
    const std::vector<std::string> left = Names();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"out"})
        << strsignal(c.signal) << ": " << (left.empty() ? "" : left.back());
    EXPECT_TRUE(Names("out").empty()) << strsignal(c.signal);
    fs::remove_all(Path("out"));
  }
  // The file size limit, as a full disk with the signal's default course: ended by SIGXFSZ.
  RunResult limited =
      Run("ulimit -f 100; Q --render=limited.wav --seconds=30 " + Song("minuet.hsc"));
  EXPECT_EQ(limited.status, 128 + SIGXFSZ) << limited.out;
  EXPECT_TRUE(Names().empty()) << Names().front();
}

// Where files without a name cannot be linked (here: no /proc, in a mount namespace of its
// own), renders go under a short hidden name; a signal that ends the process removes it.
TEST_F(FileSafety, ASignalRemovesANamedTemporaryToo) {
  if (Run("unshare -m sh -c 'mount -t tmpfs none /proc'").status != 0) {
    GTEST_SKIP() << "no mount namespace to hide /proc in";
  }
  const std::string render = "mount -t tmpfs none /proc && exec " + std::string(QT_BINARY_DIR) +
                             "/quavertone --render=long.wav --loops=5000 --seconds=86400 " +
                             Song("minuet.hsc");
  const auto underWay = [&] {
    for (const std::string& name : Names()) {
      if (name.find(".part") != std::string::npos) return true;
    }
    return false;
  };
  for (int signal : {SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGUSR2}) {
    EXPECT_EQ(SpawnAndSignalWhen({"/usr/bin/unshare", "-m", "sh", "-c", render}, dir_.string(),
                                 signal, underWay),
              1000 + signal)
        << strsignal(signal);
    EXPECT_TRUE(Names().empty()) << strsignal(signal) << ": " << Names().front();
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
      1000 + SIGINT);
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
  // In a batch, "-" is named as /dev/stdin is, not "-.wav" (a name that reads as an option).
  RunResult batch = Run("cat " + song + " | Q --render-dir=dir --format=wav --seconds=2 -");
  EXPECT_EQ(batch.status, 0) << batch.out;
  EXPECT_EQ(Names("dir"), std::vector<std::string>{"stdin.wav"}) << batch.out;
  const std::vector<int16_t> fromDisk = Samples(Path("file.wav"));
  ASSERT_EQ(fromDisk.size(), 2u * 48000);
  EXPECT_EQ(Samples(Path("pipe.wav")), fromDisk);
  EXPECT_EQ(Samples(Path("stdin.wav")), fromDisk);
  EXPECT_EQ(Samples(Path("dir/stdin.wav")), fromDisk);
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
      {"Q --render=/dev/null --seconds=1 " + Song("minuet.hsc"), 2, "--format must say which"},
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
      // A frame that is fine with a key name that is not: the key and the names it takes.
      {"Q --headless --keys=70:Ecs " + Song("minuet.hsc"), 2,
       "--keys: unknown key 'Ecs' in '70:Ecs' (keys: Esc, Enter, "},
      {"Q --seconds=inf --render=x.wav " + Song("minuet.hsc"), 2, "up to 86400"},
      {"Q --loops=0 --render=x.wav " + Song("minuet.hsc"), 2, "from 1 to 1000000"},
      // A render that would hold no sample is refused: no decoder opens such a file.
      {"Q --render=x.flac --seconds=0.000001 " + Song("minuet.hsc"), 2,
       "shorter than one sample at 48000 Hz"},
      {"Q --render=x.wav --seconds=0.00001 --rate=8000 " + Song("minuet.hsc"), 2,
       "shorter than one sample at 8000 Hz"},
      {"Q --render-dir=made --seconds=0.000001 " + Song("minuet.hsc"), 2,
       "shorter than one sample"},
      // Every number has a finite range, and a value past it is refused, not kept silently.
      {"Q --headless --keys=18446744073709551615:Esc " + Song("minuet.hsc"), 2,
       "FRAME from 0 to 6048000"},
      {"Q --buffer=10000 " + Song("minuet.hsc"), 2, "from 1 to 682"},
      // A name the render cannot honour and a terminal for binary output: the line's fault.
      {"Q --render=x.mp3 " + Song("minuet.hsc"), 2, "the name must end in"},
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
  for (const char* name : {"x.flac", "x.mp3"}) EXPECT_FALSE(fs::exists(Path(name)));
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

// ---- Faults around the outputs ----------------------------------------------------------

// A closed standard stream (2>&-) is taken by /dev/null, so no file the program opens gets its
// number, and no progress or error line lands in one.
TEST_F(FileSafety, ClosedStandardStreamsTakeNoFile) {
  fs::create_directories(Path("in"));
  constexpr int kSongs = 8;
  for (int i = 0; i < kSongs; ++i) {
    fs::copy_file(Song(i % 2 ? "march.hsc" : "minuet.hsc"),
                  Path("in/s" + std::to_string(i) + ".hsc"));
  }
  RunResult batch = Run("Q --render-dir=out --jobs=8 --format=wav --seconds=1 'in/*.hsc' 2>&-");
  EXPECT_EQ(batch.status, 0) << batch.out;
  ASSERT_EQ(Names("out").size(), static_cast<size_t>(kSongs));
  for (const std::string& name : Names("out")) {
    EXPECT_EQ(qt_test::ReadFile(Path("out/" + name)).substr(0, 4), "RIFF") << name;
    EXPECT_EQ(Samples(Path("out/" + name)).size(), 48000u) << name;
  }
  RunResult screen = Run("Q --headless '/?' --screen-out=s.txt > /dev/full 2>&-");
  EXPECT_EQ(screen.status, 1) << screen.out;
  EXPECT_EQ(qt_test::ReadFile(Path("s.txt")).find("quavertone:"), std::string::npos)
      << qt_test::ReadFile(Path("s.txt"));
  RunResult log = Run("Q --opl-log=t.log --ticks=5 " + Song("minuet.hsc") + " <&- >&- 2>&-");
  EXPECT_EQ(log.status, 0) << log.out;
  EXPECT_EQ(qt_test::ReadFile(Path("t.log")).substr(0, 2), "0 ");
}

// Out of threads (a limit on processes): a line says so and the batch goes on with the threads
// it has, or on the main thread; every file is whole and no temporary is left.
TEST_F(FileSafety, AThreadThatCannotStartLeavesTheBatchGoingOn) {
  if (kSanitized) GTEST_SKIP() << "the leak checker needs a thread of its own at the end";
  // The limit does not hold for root: the run goes to an ordinary user then.
  const std::string as =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (!as.empty() && Run("command -v setpriv").status != 0) GTEST_SKIP() << "no setpriv";
  fs::create_directories(Path("in"));
  for (int i = 0; i < 6; ++i) {
    fs::copy_file(Song(i % 2 ? "march.hsc" : "minuet.hsc"),
                  Path("in/s" + std::to_string(i) + ".hsc"));
  }
  fs::permissions(dir_, fs::perms::all);
  // The build folder may be closed to that user (a checkout in a private folder), so the
  // program runs from a copy in the test's own folder.
  std::string program = "Q";
  if (!as.empty()) {
    fs::copy_file(qt_test::ProgramPath(), Path("quavertone"));
    program = "./quavertone";
  }
  for (const char* limit : {"1", "2"}) {
    RunResult batch = Run(as + "bash -c \"ulimit -u " + limit + " && exec " + program +
                          " --render-dir=out --jobs=4 --format=wav --seconds=1 'in/*.hsc'\"");
    EXPECT_EQ(batch.status, 0) << limit << ": " << batch.out;
    EXPECT_NE(batch.out.find("cannot start a render thread"), std::string::npos) << batch.out;
    ASSERT_EQ(Names("out").size(), 6u) << limit << ": " << batch.out;
    for (const std::string& name : Names("out")) {
      EXPECT_EQ(Samples(Path("out/" + name)).size(), 48000u) << limit << ": " << name;
    }
    fs::remove_all(Path("out"));
  }
  RunResult one = Run(as + "bash -c \"ulimit -u 1 && exec " + program +
                      " --render=one.flac --seconds=1 in/s0.hsc\"");
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(Samples(Path("one.flac")).size(), 48000u);
}

// Names as long as the system allows: 255 bytes (NAME_MAX), and a path just under PATH_MAX.
TEST_F(FileSafety, NamesUpToTheSystemsLimitsWork) {
  const std::string stem(251, 'n');  // with a four-byte extension, 255 bytes
  fs::create_directories(Path("in"));
  fs::copy_file(Song("minuet.hsc"), Path("in/" + stem + ".hsc"));
  struct Case {
    std::string line;
    std::string file;
  } cases[] = {
      {"Q --render=" + stem + ".wav --seconds=1 " + Song("minuet.hsc"), stem + ".wav"},
      {"Q --render=" + stem + ".vgm " + Song("minuet.hsc"), stem + ".vgm"},
      {"Q --opl-log=" + stem + ".log --ticks=3 " + Song("minuet.hsc"), stem + ".log"},
      {"Q --headless '/?' --screen-out=" + stem + ".txt", stem + ".txt"},
      {"Q --render-dir=out --format=ogg --seconds=1 in/" + stem + ".hsc", "out/" + stem + ".ogg"},
  };
  for (const Case& c : cases) {
    RunResult run = Run(c.line);
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.out;
    EXPECT_GT(fs::file_size(Path(c.file)), 0u) << c.file;
  }
  // 19 folders of 200 bytes, one of 10 and the 255-byte name: 4085 bytes from the test's
  // folder, where a temporary named after the file would pass PATH_MAX.
  std::string deep;
  for (int i = 0; i < 19; ++i) deep += std::string(200, static_cast<char>('a' + i)) + "/";
  deep += "0123456789/";
  ASSERT_EQ(Run("mkdir -p " + deep).status, 0);
  const std::string target = deep + stem + ".wav";
  ASSERT_LT(target.size(), static_cast<size_t>(PATH_MAX));
  RunResult run = Run("Q --quiet --render=" + target + " --seconds=1 " + Song("minuet.hsc"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Run("test -s " + target).status, 0);
  EXPECT_EQ(Run("ls -A " + deep).out, stem + ".wav\n");
}

// Under a limit on the process's size the log is whole (it is written as it goes, in bounded
// memory) or, when even that does not fit, a failure that leaves nothing: never a log cut
// short with status 0. A limit on the file's size is a failure with its reason.
TEST_F(FileSafety, ALogUnderALimitIsWholeOrNothing) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a size limit";
  for (const char* limitKb : {"27000", "28000", "29000", "30000", "31000"}) {
    RunResult run = Run(std::string("ulimit -v ") + limitKb + "; Q --opl-log=t.log --ticks=60000 " +
                        Song("minuet.hsc"));
    if (run.status == 0) {
      const std::string log = qt_test::ReadFile(Path("t.log"));
      ASSERT_GT(log.size(), 2u) << limitKb;
      EXPECT_EQ(log.back(), '\n') << limitKb;
      EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1, 5), "stop ")
          << limitKb << ": the log ends before the song's stop";
    } else {
      EXPECT_TRUE(Names().empty()) << limitKb << ": " << run.out;
    }
    fs::remove(Path("t.log"));
  }
  RunResult limited =
      Run("trap '' XFSZ; ulimit -f 100; Q --opl-log=t.log --ticks=60000 " + Song("minuet.hsc"));
  EXPECT_EQ(limited.status, 1) << limited.out;
  EXPECT_NE(limited.out.find("t.log: File too large"), std::string::npos) << limited.out;
  EXPECT_TRUE(Names().empty());
}

// Names on a terminal and in text output cannot reorder the line (bidirectional controls);
// JSON keeps the name whole, escaped. A socket is no place for a file.
TEST_F(FileSafety, NamesCannotReorderTheLineAndASocketIsNoTarget) {
  const std::string name = "evil\xE2\x80\xAEgnp.hsc";  // U+202E right-to-left override
  fs::copy_file(Song("minuet.hsc"), Path(name));
  RunResult info = Run("Q --info '" + name + "'");
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("evil?gnp.hsc"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("\xE2\x80\xAE"), std::string::npos);
  RunResult json = Run("Q --info=json '" + name + "'");
  EXPECT_NE(json.out.find("evil\\u202egnp.hsc"), std::string::npos) << json.out;
  RunResult render = Run("Q --render='" + name + ".wav' --seconds=1 '" + name + "'");
  EXPECT_EQ(render.status, 0) << render.out;
  EXPECT_EQ(render.out.find("\xE2\x80\xAE"), std::string::npos) << render.out;

  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("sock.wav");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  RunResult toSocket = Run("Q --force --render=sock.wav --seconds=1 " + Song("minuet.hsc"));
  close(listener);
  EXPECT_EQ(toSocket.status, 1) << toSocket.out;
  EXPECT_NE(toSocket.out.find("sock.wav: is a socket"), std::string::npos) << toSocket.out;
}

}  // namespace
