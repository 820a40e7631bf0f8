// Where qorsim's output goes: standard output or a file, written through a buffer that keeps
// the first write error, so that a full disk or a closed pipe ends the program with a message
// and a non-zero status instead of being lost.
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
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens `path` for writing (created or emptied), or standard output for an empty path.
  bool Open(const std::string& path, std::string& why);
  std::ostream& stream() { return stream_; }
  bool IsTerminal() const;
  const std::string& name() const { return name_; }
  // Writes what is left; false with the reason when any write failed.
  bool Close(std::string& why);

 private:
  FileDescriptorBuffer buffer_;
  std::ostream stream_;
  int fd_ = -1;
  bool owned_ = false;
  std::string name_ = "standard output";
};

}  // namespace qormini::qorsim
