#pragma once
// File descriptors: the one owning type, and the I/O loops that retry what the system cut short.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace quorvet {

// Owns one descriptor (or none, -1) and closes it when destroyed or reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held (its close error is not reported) and holds `fd` instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying after interruptions and partial writes. Returns 0, or
// the errno of the write that failed (EIO for a write that took nothing).
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

// Reads up to `size` bytes at `offset` of `fd` with one pread, retried after interruptions.
// Returns what pread returned: the count (0 at the end of the file), or -1 with errno set.
[[nodiscard]] ssize_t read_at(int fd, char* data, std::size_t size, std::uint64_t offset) noexcept;

}  // namespace quorvet
