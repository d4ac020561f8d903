#include "pc/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>

namespace pc {

namespace {

// The temporary names alive now, readable from a signal handler: fixed slots, no allocation.
// A slot is claimed (kWriting) while its name is copied in, and seen by the handler only when
// kLive.
enum SlotState : int { kFree = 0, kWriting = 1, kLive = 2 };
constexpr size_t kSlots = 256;
constexpr size_t kTemporaryNameCapacity = 64;
struct TemporarySlot {
  std::atomic<int> state{kFree};
  int folderFd = -1;
  char name[kTemporaryNameCapacity] = {};
};
std::array<TemporarySlot, kSlots> temporaries;

int ClaimSlot(int folderFd, const std::string& name) {
  if (name.size() >= kTemporaryNameCapacity) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (temporaries[i].state.compare_exchange_strong(expected, kWriting)) {
      temporaries[i].folderFd = folderFd;
      std::memcpy(temporaries[i].name, name.c_str(), name.size() + 1);
      temporaries[i].state.store(kLive);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) temporaries[static_cast<size_t>(slot)].state.store(kFree);
}

// Every signal whose default action ends the process.
constexpr std::array<int, 22> kEndingSignals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};

// The signal handler runs on one thread while the others go on: a temporary that another
// thread is making as the signal comes must be claimed before the handler looks at the slots,
// and none may be made after it has. Creators count themselves in `creating` and make nothing
// once `ending` is set; the handler sets it, then waits for the count to fall to zero.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};

// Async-signal-safe: atomics, nanosleep, unlinkat, sigaction, sigprocmask, raise and _exit.
void RemoveTemporariesAndEnd(int signal) {
  ending.store(true);
  // Making one takes microseconds; the wait is bounded all the same (a tenth of a second).
  for (int i = 0; i < 1000 && creating.load() > 0; ++i) {
    const timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load() == kLive) unlinkat(slot.folderFd, slot.name, 0);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // reached only if the default course let the process go on
}

// The permissions a plain open() would give: 0666 less the umask, read once (umask can only
// be read by setting it).
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(int error) {
  return std::strerror(error);
}

const char* const kExists = "exists (--force replaces it)";

// Why a name that exists is not replaced or written through; empty when it may be (a regular
// file, with force). seen is what lstat found; inPlace is set for a device or pipe that is
// written as it is.
std::string WhyNotReplaced(const std::string& path, const struct stat& seen, bool force,
                           bool& inPlace) {
  struct stat target = seen;
  const bool link = S_ISLNK(seen.st_mode);
  const bool followed = !link || stat(path.c_str(), &target) == 0;
  if (followed) {
    if (S_ISDIR(target.st_mode)) return "is a directory";
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode)) {
      inPlace = true;
      return std::string();
    }
    if (S_ISSOCK(target.st_mode)) return "is a socket, which takes no file";
    if (S_ISBLK(target.st_mode)) return "is a block device (--force replaces only files)";
  }
  if (!force) return kExists;
  if (link) return "is a symbolic link (--force replaces only files)";
  if (!S_ISREG(seen.st_mode)) return "is not a regular file (--force replaces only files)";
  return std::string();
}

// "/proc/self/fd/N": the name by which a file without one is linked into a folder.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A fresh hidden name each call; O_EXCL settles any clash.
std::string TemporaryName() {
  static std::atomic<uint64_t> counter{0};
  uint64_t value =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".quavertone-";
  for (int i = 0; i < 6; ++i, value /= 36) name += kLetters[value % 36];
  return name + ".part";
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, bool force,
                                               std::string& error) {
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->force_ = force;
  file->baseName_ = BaseName(path);
  if (path.empty() || path.back() == '/') {
    error = "not a file name";
    return nullptr;
  }
  if (file->baseName_.size() > NAME_MAX) {
    error = Reason(ENAMETOOLONG);
    return nullptr;
  }
  struct stat seen {};
  if (lstat(path.c_str(), &seen) == 0) {
    bool inPlace = false;
    error = WhyNotReplaced(path, seen, force, inPlace);
    if (!error.empty()) return nullptr;
    if (inPlace) {
      // A device or a pipe: written in place, as a pipe has no name to rename onto.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        error = errno == ENXIO ? "a FIFO that no process reads" : Reason(errno);
        return nullptr;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file->fd_ = fd;
      file->inPlace_ = true;
      return file;
    }
    file->replacing_ = true;
    file->oldMode_ = seen.st_mode & 07777;
    file->oldOwner_ = seen.st_uid;
    file->oldGroup_ = seen.st_gid;
  } else if (errno != ENOENT) {
    error = Reason(errno);
    return nullptr;
  }
  file->folderFd_ = open(Folder(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (file->folderFd_ < 0) {
    error = Reason(errno);
    return nullptr;
  }
  if (!file->OpenTemporary(error)) return nullptr;  // the destructor removes what was made
  return file;
}

bool OutputFile::OpenTemporary(std::string& error) {
  fd_ = openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // Linking it later needs its name under /proc; without /proc a named file serves.
    struct stat proc {};
    if (stat(DescriptorPath(fd_).c_str(), &proc) == 0) {
      unnamed_ = true;
    } else {
      close(fd_);
      fd_ = -1;
    }
  }
  int madeError = 0;
  if (!unnamed_) {
    fd_ = MakeTemporary(
        [this](const char* name) {
          return openat(folderFd_, name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        },
        madeError);
  }
  if (fd_ < 0) {
    error = madeError == EMFILE ? "too many files open at once" : Reason(madeError);
    return false;
  }
  if (replacing_) {
    // The owner where this process may give it (root, or the group of a member); the
    // permissions after, as a change of owner clears the set-ID bits.
    if (fchown(fd_, oldOwner_, oldGroup_) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), oldGroup_);
    }
    fchmod(fd_, oldMode_);
  } else {
    fchmod(fd_, NewFileMode());
  }
  return true;
}

int OutputFile::MakeTemporary(const std::function<int(const char*)>& make, int& failure) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  creating.fetch_add(1);
  int result = -1;
  failure = EINTR;  // the program is ending on a signal
  for (int attempt = 0; attempt < 100 && !ending.load(); ++attempt) {
    temporary_ = TemporaryName();
    slot_ = ClaimSlot(folderFd_, temporary_);
    if (slot_ < 0) {
      failure = EMFILE;
      temporary_.clear();
      break;
    }
    result = make(temporary_.c_str());
    if (result >= 0) break;
    failure = errno;
    ReleaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    if (failure != EEXIST) break;
  }
  creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return result;
}

OutputFile::~OutputFile() {
  Abandon();
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlinkat(folderFd_, temporary_.c_str(), 0);
  temporary_.clear();
  ReleaseSlot(slot_);
  slot_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
}

bool OutputFile::Write(const void* data, size_t n, std::string& error) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd_, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool OutputFile::NameUnnamed(bool& final, std::string& error) {
  // Without force the link itself refuses a name that appeared meanwhile. With force the
  // file gets a temporary name first, so that rename can replace the old file in one step.
  const std::string from = DescriptorPath(fd_);
  if (!force_) {
    final = true;
    if (linkat(AT_FDCWD, from.c_str(), folderFd_, baseName_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    error = errno == EEXIST ? kExists : Reason(errno);
    return false;
  }
  final = false;
  int linkError = 0;
  if (MakeTemporary(
          [this, &from](const char* name) {
            return linkat(AT_FDCWD, from.c_str(), folderFd_, name, AT_SYMLINK_FOLLOW);
          },
          linkError) == 0) {
    return true;
  }
  error = Reason(linkError);
  return false;
}

bool OutputFile::MoveIntoPlace(std::string& error) {
  const char* from = temporary_.c_str();
  const char* to = baseName_.c_str();
  if (force_) {
    if (renameat(folderFd_, from, folderFd_, to) == 0) return true;
    error = Reason(errno);
    return false;
  }
  // A hard link fails on an existing name instead of replacing it, as rename would.
  if (linkat(folderFd_, from, folderFd_, to, 0) == 0) {
    unlinkat(folderFd_, from, 0);
    return true;
  }
  if (errno == EEXIST) {
    error = kExists;
    return false;
  }
  // File systems without hard links: check, then rename (a narrow window, but no loss of a
  // file that existed when the check ran).
  struct stat seen {};
  if (fstatat(folderFd_, to, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    error = kExists;
    return false;
  }
  if (renameat(folderFd_, from, folderFd_, to) == 0) return true;
  error = Reason(errno);
  return false;
}

bool OutputFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "the file is closed";
    return false;
  }
  // A pipe or terminal cannot be synced (EINVAL); only a real failure counts.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    error = Reason(errno);
    Abandon();
    return false;
  }
  // A file without a name is linked while it is open: it has no other name to link by.
  bool linkedFinal = false;
  if (unnamed_ && !NameUnnamed(linkedFinal, error)) {
    Abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    error = Reason(errno);
    // Linked already, and only ever onto a name that did not exist: the name goes again.
    if (linkedFinal) unlinkat(folderFd_, baseName_.c_str(), 0);
    Abandon();
    return false;
  }
  if (inPlace_) return true;
  if (!linkedFinal && !MoveIntoPlace(error)) {
    Abandon();
    return false;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  temporary_.clear();
  Abandon();
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, bool force,
                    std::string& error) {
  std::unique_ptr<OutputFile> file = OutputFile::Create(path, force, error);
  return file && file->Write(bytes.data(), bytes.size(), error) && file->Commit(error);
}

void RemoveTemporariesOnSignals() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    NewFileMode();  // read the umask now, before any other thread runs
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigfillset(&action.sa_mask);
    for (int signal : kEndingSignals) {
      // A signal someone chose to ignore (or to handle) stays as it is.
      struct sigaction present {};
      if (sigaction(signal, nullptr, &present) != 0) continue;
      if ((present.sa_flags & SA_SIGINFO) != 0 || present.sa_handler != SIG_DFL) continue;
      sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace pc
