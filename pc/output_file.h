#pragma once
// Files the program writes (audio renders, register logs, screen snapshots, any other export),
// written so that no file ever holds its final name while it is incomplete.
//
// How to write one:
//   std::string error;
//   std::unique_ptr<pc::OutputFile> out = pc::OutputFile::Create(path, force, error);
//   if (!out) ... report error (one line: "exists (--force replaces it)", "Permission
//                 denied", "is a directory", ...) and write nothing;
//   out->Write(bytes, n, error)  or write to out->Fd() yourself (lseek works on a file);
//   if (!out->Commit(error)) ... report error; the unfinished file is already gone.
//   Dropping the object without Commit removes the unfinished file (the failure path).
//
// What it guarantees:
// - An existing name is refused unless force is set; without force the final link also
//   refuses a file that appeared meanwhile. Force replaces only a regular file, and the new
//   file keeps the old one's permissions (and its owner and group where this process may set
//   them). A symbolic link is never followed to replace what it names, nor replaced itself.
// - The bytes go to a file without a name in the target's folder (O_TMPFILE), flushed to the
//   disk (fsync) and only then linked under the final name, so even SIGKILL leaves nothing.
//   Where the file system has no such files, a short hidden name (".quavertone-XXXXXX.part")
//   in the folder serves instead. Either way any name within the system's limits works.
//   With force the old file is replaced in one step (rename), so a failed write leaves it as
//   it was.
// - A character device (/dev/null, /dev/full) or a pipe, named or through a symbolic link, is
//   written in place: it has no folder to hold a temporary name, and nothing to lose. A FIFO
//   nobody reads is refused instead of waiting for a reader; a socket or a block device is
//   refused.
// - Errors carry the system's reason (strerror), such as "No space left on device".
// - With RemoveTemporariesOnSignals installed, every signal whose default is to end the
//   process removes the temporary names still present, from any thread, and then ends the
//   process as it would have (the default action, so the parent sees the signal).
#include <sys/types.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace pc {

// Who made a file, for the tags that name the software: audio files and VGM files alike.
inline constexpr const char* kSoftwareTag = "Quavertone 1.1";

class OutputFile {
 public:
  static std::unique_ptr<OutputFile> Create(const std::string& path, bool force,
                                            std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The open descriptor (read and write on a file). It stays owned by this object.
  int Fd() const { return fd_; }

  // Writes all n bytes; false with the reason in error.
  bool Write(const void* data, size_t n, std::string& error);
  // Flushes, closes and links into place; false with the reason (the unfinished file is
  // removed then).
  bool Commit(std::string& error);

 private:
  OutputFile() = default;
  bool OpenTemporary(std::string& error);
  // Makes a file under a fresh temporary name with make(name) (an openat or a linkat), so that
  // a signal on another thread never misses it: signals held off on this thread, the maker
  // counted for the handler, and nothing made once the program is ending. make's result
  // (negative: failed, with the reason in failure); temporary_ and slot_ hold the name.
  int MakeTemporary(const std::function<int(const char*)>& make, int& failure);
  // Links the file without a name: under the final name (final set), or with force under a
  // temporary one.
  bool NameUnnamed(bool& final, std::string& error);
  // The temporary name onto the final one.
  bool MoveIntoPlace(std::string& error);
  void Abandon();

  int fd_ = -1;
  int folderFd_ = -1;     // the target's folder, for every name below
  bool inPlace_ = false;  // a device or pipe written as it is
  bool unnamed_ = false;  // an O_TMPFILE file, linked at Commit
  bool force_ = false;
  bool replacing_ = false;  // a regular file of that name is replaced
  mode_t oldMode_ = 0;
  uid_t oldOwner_ = 0;
  gid_t oldGroup_ = 0;
  int slot_ = -1;          // the signal cleanup's entry for the temporary name
  std::string baseName_;   // the final name within the folder
  std::string temporary_;  // the temporary name within the folder, empty when none
};

// Writes text whole to a new file through OutputFile; false with a one-line reason.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool force,
                    std::string& error);

// Installs handlers for every signal whose default action ends the process (and that is not
// ignored): they remove the temporary names and end the process by the same signal. For the
// modes without a screen (rendering, facts, logs); the live hosts handle signals themselves.
void RemoveTemporariesOnSignals();

}  // namespace pc
