#include "tools/qorsim/showing/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace qormini::qorsim {
namespace {

// The temporary files being written, where a signal handler can read them: a slot's name is
// complete before the slot is marked used, and the mark is cleared before the file is renamed.
struct TemporarySlot {
  char path[4096];
  volatile std::sig_atomic_t used;
};
TemporarySlot temporaries[4];

int RememberTemporary(const std::string& path) {
  for (int i = 0; i < 4; ++i) {
    if (temporaries[i].used || path.size() >= sizeof temporaries[i].path) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    temporaries[i].used = 1;
    return i;
  }
  return -1;  // not removed by a signal handler; its name still says what it is
}

void ForgetTemporary(int slot) {
  if (slot >= 0) temporaries[slot].used = 0;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool FileDescriptorBuffer::Drain() {
  const char* next = pbase();
  while (next < pptr() && !error_) {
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
  Discard();
}

void Output::Discard() {
  if (!owned_) return;
  ForgetTemporary(slot_);
  ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  owned_ = false;
}

bool Output::Open(const std::string& path, std::string& why) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    buffer_.Attach(fd_);
    return true;
  }
  name_ = path;
  struct stat status {};
  mode_t mode = NewFileMode();
  bool in_place = false;  // a device or a pipe: there is no old file to keep
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      why = "it is a directory";
      return false;
    }
    mode = status.st_mode & 07777;
    in_place = !S_ISREG(status.st_mode);
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  if (in_place) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    // A link is followed, so that the file it names is replaced, not the link.
    std::error_code error;
    target_ = std::filesystem::is_symlink(path, error)
                  ? std::filesystem::canonical(path, error).string()
                  : path;
    if (error) target_ = path;
    temporary_ = target_ + ".qorsim-tmp-XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  }
  if (fd_ < 0) {
    why = std::strerror(errno);
    temporary_.clear();
    return false;
  }
  owned_ = true;
  if (!temporary_.empty()) {
    slot_ = RememberTemporary(temporary_);
    ::fchmod(fd_, mode);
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
  if (owned_) {
    if (!error && !temporary_.empty() && ::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && !error) error = errno;
    owned_ = false;
    ForgetTemporary(slot_);
    if (!temporary_.empty()) {
      if (!error && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
      if (error) ::unlink(temporary_.c_str());
    }
  }
  if (error) why = std::strerror(error);
  return error == 0;
}

bool IsOneOf(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output.empty() || ::stat(output.c_str(), &out) != 0) return false;
  for (const std::string& input : inputs) {
    struct stat in {};
    int found = input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
    if (found == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return true;
  }
  return false;
}

void RemoveTemporaryOutputs() noexcept {
  for (TemporarySlot& slot : temporaries) {
    if (slot.used) ::unlink(slot.path);
  }
}

namespace {

// A fatal signal is an internal fault: one line, the temporary files of the outputs removed
// (the files they were to replace are whole), status 1. Only async-signal-safe calls here.
extern "C" void OnFatalSignal(int signal) {
  const char* message = "qorsim: internal fault: a fatal signal\n";
  if (signal == SIGSEGV) message = "qorsim: internal fault: SIGSEGV (invalid memory access)\n";
  if (signal == SIGBUS) message = "qorsim: internal fault: SIGBUS (bad memory access)\n";
  if (signal == SIGFPE) message = "qorsim: internal fault: SIGFPE (arithmetic fault)\n";
  if (signal == SIGILL) message = "qorsim: internal fault: SIGILL (illegal instruction)\n";
  if (signal == SIGABRT) message = "qorsim: internal fault: SIGABRT (aborted)\n";
  size_t length = 0;
  while (message[length]) ++length;
  ssize_t ignored = ::write(STDERR_FILENO, message, length);
  (void)ignored;
  RemoveTemporaryOutputs();
  ::_exit(1);  // an internal fault
}

}  // namespace

void ReportFatalSignals() {
  // An own stack, so that a stack overflow is reported too.
  static char alternate_stack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(signal, &action, nullptr);
}

}  // namespace qormini::qorsim
