/*
 * Closes owned descriptors, and hides interrupted calls from callers by retrying write and pread.
 */
#include "fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace quorvet {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // If 3 of 10 bytes went out, the next pass writes the other 7.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A zero count sets no errno, and retrying it could loop forever.
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

ssize_t read_at(int fd, char* data, std::size_t size, std::uint64_t offset) noexcept {
  ssize_t n;
  do {
    n = ::pread(fd, data, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace quorvet
