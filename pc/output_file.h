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
//   if (!out->Commit(error)) ... report error; the temporary file is already gone.
//   Dropping the object without Commit removes the temporary file (the failure path).
//
// What it guarantees:
// - An existing name (a file, or a symbolic link, which is never followed) is refused unless
//   force is set; without force the final rename also refuses a file that appeared meanwhile.
// - The bytes go to a temporary name in the target's own folder (".NAME.XXXXXX.part"), are
//   flushed to the disk (fsync) and only then renamed to the final name. With force the
//   rename replaces the old file (or link) in one step, so a failed write leaves it as it was.
// - A character device (/dev/null, /dev/full) or a pipe is written in place: it has no
//   folder to hold a temporary name, and nothing to lose. A FIFO nobody reads is refused
//   instead of waiting for a reader.
// - Errors carry the system's reason (strerror), such as "No space left on device".
// - With RemoveTemporariesOnSignals installed, SIGINT, SIGTERM and SIGHUP remove every
//   temporary file still open, from any thread, and end the process with status 128 + N.
#include <cstddef>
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

  // The open descriptor (write only). It stays owned by this object.
  int Fd() const { return fd_; }

  // Writes all n bytes; false with the reason in error.
  bool Write(const void* data, size_t n, std::string& error);
  // Flushes, closes and renames into place; false with the reason (the temporary file is
  // removed then).
  bool Commit(std::string& error);

 private:
  OutputFile() = default;
  void Abandon();

  int fd_ = -1;
  bool inPlace_ = false;
  bool force_ = false;
  int slot_ = -1;  // the signal cleanup's entry for the temporary name
  std::string finalPath_;
  std::string writePath_;
};

// Writes text whole to a new file through OutputFile; false with a one-line reason.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool force,
                    std::string& error);

// Installs the handlers for SIGINT, SIGTERM and SIGHUP that remove the temporary files and end
// the process with 128 + N. For the modes without a screen (rendering, facts, logs); the live
// hosts handle these signals themselves.
void RemoveTemporariesOnSignals();

}  // namespace pc
