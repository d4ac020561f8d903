#pragma once
// An output stream onto an open descriptor (a file being written, or standard output) through
// a fixed buffer, so that a long text is written as it is made, in bounded memory. Every write
// is checked: the first failure puts the stream in its failed state and keeps the reason.
#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace pc {

inline constexpr int kStandardOutputFd = 1;

class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd);
  // The system's reason for the first failed write; empty while none failed.
  const std::string& Failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  std::string failure_;
  std::array<char, 65536> buffer_{};
};

class DescriptorStream final : public std::ostream {
 public:
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }
  // Flushes what is buffered; false with the reason when any write failed.
  bool Finish(std::string& error);

 private:
  DescriptorBuffer buffer_;
};

}  // namespace pc
