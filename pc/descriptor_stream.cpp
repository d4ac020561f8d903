/*
 * Output collects in a fixed buffer that Drain passes to write() when it is full, on a flush and
 * in Finish; the first failure is kept and ends all further writing.
 */
#include "pc/descriptor_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool DescriptorBuffer::Drain() {
  const char* bytes = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  while (failure_.empty() && left > 0) {
    const ssize_t done = write(fd_, bytes, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      failure_ = done < 0 ? std::strerror(errno) : "nothing could be written";
      break;
    }
    // A short write is no error: if 40000 of 65536 bytes go out, the loop offers the other 25536
    // again.
    bytes += done;
    left -= static_cast<size_t>(done);
  }
  // The buffer is emptied after a failure too, dropping the unwritten bytes.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return failure_.empty();
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize DescriptorBuffer::xsputn(const char* bytes, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    // 100000 bytes into an empty buffer drain once, after 65536; the other 34464 stay buffered.
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), n - done);
    std::memcpy(pptr(), bytes + done, static_cast<size_t>(room));
    pbump(static_cast<int>(room));
    done += room;
  }
  return done;
}

int DescriptorBuffer::sync() {
  return Drain() ? 0 : -1;
}

// Destruction does not flush, so call this before the descriptor is closed.
bool DescriptorStream::Finish(std::string& error) {
  flush();
  if (buffer_.Failure().empty() && good()) return true;
  error = buffer_.Failure().empty() ? "write error" : buffer_.Failure();
  return false;
}

}  // namespace pc
