// FileDescriptor: owns one open descriptor of a file, pipe or socket and
// closes it when it goes out of scope, so no early return leaks one. Owned by
// the scope or object that opened it; movable, never copied. Like the
// descriptor itself, one FileDescriptor is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace quarrowind {

class FileDescriptor {
 public:
  // Takes over `fd`; a negative value (a failed open) holds nothing.
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now, ignoring the outcome; afterwards nothing is held.
  void reset() noexcept;
  // Closes now and reports whether closing succeeded: for a written file,
  // whether the data reached it. Afterwards nothing is held.
  bool close() noexcept;

  // Reads until the end or until `limit` bytes are there, retrying
  // interrupted reads. Throws std::system_error when a read fails.
  std::string read_at_most(std::size_t limit) const;

 private:
  int fd_;
};

}  // namespace quarrowind
