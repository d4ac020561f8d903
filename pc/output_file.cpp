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
#include <climits>
#include <cstring>
#include <mutex>

namespace pc {

namespace {

// The temporary names alive now, readable from a signal handler: fixed slots, no allocation.
// A slot is claimed (kWriting) while its name is copied in, and seen by the handler only when
// kLive.
enum SlotState : int { kFree = 0, kWriting = 1, kLive = 2 };
constexpr size_t kSlots = 256;
struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
std::array<TemporarySlot, kSlots> temporaries;

int ClaimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (temporaries[i].state.compare_exchange_strong(expected, kWriting)) {
      std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
      temporaries[i].state.store(kLive);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) temporaries[static_cast<size_t>(slot)].state.store(kFree);
}

// The signal handler runs on one thread while the others go on: a temporary that another
// thread is making as the signal comes must be claimed before the handler looks at the slots,
// and none may be made after it has. Creators count themselves in `creating` and make nothing
// once `ending` is set; the handler sets it, then waits for the count to fall to zero.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};

// Async-signal-safe: atomics, nanosleep, unlink and _exit only.
void RemoveTemporariesAndEnd(int signal) {
  ending.store(true);
  // Making one takes microseconds; the wait is bounded all the same (a tenth of a second).
  for (int i = 0; i < 1000 && creating.load() > 0; ++i) {
    const timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load() == kLive) unlink(slot.path);
  }
  _exit(128 + signal);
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

// Moves the finished temporary file to its name; without force an existing name is kept.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool force, std::string& error) {
  if (force) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    error = Reason(errno);
    return false;
  }
  // A hard link fails on an existing name instead of replacing it, as rename would.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  const int linkError = errno;
  if (linkError == EEXIST) {
    error = "exists (--force replaces it)";
    return false;
  }
  // File systems without hard links: check, then rename (a narrow window, but no loss of a
  // file that existed when the check ran).
  struct stat seen {};
  if (lstat(to.c_str(), &seen) == 0) {
    error = "exists (--force replaces it)";
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = Reason(errno);
  return false;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, bool force,
                                               std::string& error) {
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->finalPath_ = path;
  file->force_ = force;
  if (path.empty() || path.back() == '/') {
    error = "not a file name";
    return nullptr;
  }
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0) {
    struct stat target {};
    const bool followed = stat(path.c_str(), &target) == 0;
    if (followed && S_ISDIR(target.st_mode)) {
      error = "is a directory";
      return nullptr;
    }
    if (followed &&
        (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode))) {
      // A device or a pipe: written in place, as a pipe has no name to rename onto.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        error = errno == ENXIO ? "a FIFO that no process reads" : Reason(errno);
        return nullptr;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file->fd_ = fd;
      file->inPlace_ = true;
      file->writePath_ = path;
      return file;
    }
    if (!force) {
      error = "exists (--force replaces it)";
      return nullptr;
    }
  }
  std::string pattern = Folder(path) + "/." + BaseName(path) + ".XXXXXX.part";
  // The file and its slot come together, with signals held off on this thread and counted
  // for the handler on another, so a signal never misses the file.
  const mode_t mode = NewFileMode();
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  creating.fetch_add(1);
  int fd = -1;
  int madeError = EINTR;  // the program is ending on a signal
  if (!ending.load()) {
    fd = mkstemps(pattern.data(), 5);
    madeError = errno;
    if (fd >= 0) file->slot_ = ClaimSlot(pattern);
  }
  creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (fd < 0) {
    error = Reason(madeError);
    return nullptr;
  }
  file->fd_ = fd;
  file->writePath_ = pattern;
  if (file->slot_ < 0) {
    error = "too many files open at once";
    return nullptr;  // the destructor removes the file
  }
  fchmod(fd, mode);
  return file;
}

OutputFile::~OutputFile() {
  Abandon();
}

void OutputFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!inPlace_ && !writePath_.empty()) unlink(writePath_.c_str());
  ReleaseSlot(slot_);
  slot_ = -1;
  writePath_.clear();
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
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    error = Reason(errno);
    Abandon();
    return false;
  }
  if (inPlace_) return true;
  if (!MoveIntoPlace(writePath_, finalPath_, force_, error)) {
    Abandon();
    return false;
  }
  ReleaseSlot(slot_);
  slot_ = -1;
  writePath_.clear();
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  });
}

}  // namespace pc
