/*
 * Closes, hands over and reads one POSIX descriptor; whatever gives up the number also sets fd_ to
 * -1, so it is not closed twice.
 */
#include "base/file_descriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quarrowind {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor it keeps.
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileDescriptor::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileDescriptor::close() noexcept {
  const int fd = fd_;
  fd_ = -1;
  // Also false when nothing was held.
  return fd >= 0 && ::close(fd) == 0;
}

std::string FileDescriptor::read_at_most(std::size_t limit) const {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit) {
    // Never asks past the limit: for 70000, a full first read of 65536 leaves 4464.
    const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
    const ssize_t n = ::read(fd_, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace quarrowind
