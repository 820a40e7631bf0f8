// Where qorsim's output goes: standard output or a file, written through a buffer that keeps
// the first write error, so that a full disk or a closed pipe ends the program with a message
// and a non-zero status instead of being lost.
//
// A file is written as a temporary file beside it (FILE.qorsim-tmp-XXXXXX) and renamed over it
// only when everything was written, so a failed or interrupted run leaves the old file whole.
// A device or a pipe named as the output (/dev/null, /dev/stdout) is written in place.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace qormini::qorsim {

// A stream buffer over a file descriptor that remembers why its first write failed.
class FileDescriptorBuffer final : public std::streambuf {
 public:
  FileDescriptorBuffer() : buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  void Attach(int fd) { fd_ = fd; }
  int error() const { return error_; }  // errno of the first failed write, or 0

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_ = -1;
  int error_ = 0;
  std::vector<char> buffer_;
};

class Output {
 public:
  Output() : stream_(&buffer_) {}
  ~Output();  // a file not closed is never put in place: its temporary file is removed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens `path` for writing (its temporary file), or standard output for an empty path.
  // Refuses a directory and a folder that does not exist before anything is written.
  bool Open(const std::string& path, std::string& why);
  std::ostream& stream() { return stream_; }
  bool IsTerminal() const;
  const std::string& name() const { return name_; }
  // Writes what is left and puts the file in place; false with the reason when any write
  // failed, and then the old file (if any) is left as it was.
  bool Close(std::string& why);

 private:
  void Discard();

  FileDescriptorBuffer buffer_;
  std::ostream stream_;
  int fd_ = -1;
  bool owned_ = false;
  std::string target_;     // the file that the temporary file replaces
  std::string temporary_;  // empty when writing in place
  int slot_ = -1;          // where the signal handler finds the temporary's name
  std::string name_ = "standard output";
};

// True when `output` names a file that is also one of `inputs` ("-" is standard input): the
// same device and inode, so another spelling of the path or a hard link counts too.
bool IsOneOf(const std::string& output, const std::vector<std::string>& inputs);

// Removes the temporary files of the outputs still open. Async-signal-safe: for a handler of
// a fatal signal.
void RemoveTemporaryOutputs() noexcept;

// Makes a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) an internal fault: one line on
// standard error naming it, the temporary files removed, and status 1.
void ReportFatalSignals();

}  // namespace qormini::qorsim
