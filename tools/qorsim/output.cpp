/*
 * Collects stream output in memory and hands it to a file descriptor when the buffer fills, on a
 * flush and at Close. Open has to come first, since it gives the buffer its descriptor. The first
 * write error sticks, so later drains fail too and Close can still report it.
 */
#include "tools/qorsim/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qormini::qorsim {

bool FileDescriptorBuffer::Drain() {
  const char* next = pbase();
  while (next < pptr() && !error_) {
    // The kernel may take only part: of 65536 bytes it may accept 40000, and the next turn offers
    // the other 25536.
    ssize_t written = ::write(fd_, next, static_cast<size_t>(pptr() - next));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
    } else {
      next += written;
    }
  }
  // After a failure the rest is dropped: the program ends with the error, not the output.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return !error_;
}

FileDescriptorBuffer::int_type FileDescriptorBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

int FileDescriptorBuffer::sync() {
  return Drain() ? 0 : -1;
}

Output::~Output() {
  if (owned_) ::close(fd_);
}

bool Output::Open(const std::string& path, std::string& why) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      why = std::strerror(errno);
      return false;
    }
    owned_ = true;
    name_ = path;
  }
  buffer_.Attach(fd_);
  return true;
}

bool Output::IsTerminal() const {
  return ::isatty(fd_) == 1;
}

bool Output::Close(std::string& why) {
  stream_.flush();
  int error = buffer_.error();
  if (owned_ && ::close(fd_) != 0 && !error) error = errno;
  // Cleared so that the destructor does not close the same number again, which another open file
  // may hold by then.
  owned_ = false;
  if (error) why = std::strerror(error);
  return error == 0;
}

}  // namespace qormini::qorsim
