#include "platform/system.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Android's C library gained getrandom in API level 28 and renameat2 in 30.
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 28)
#define QUORVET_HAS_GETRANDOM 1
#include <sys/random.h>
#endif
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 30)
#define QUORVET_HAS_RENAMEAT2 1
#endif
#if defined(__linux__) && !defined(QUORVET_PORTABLE)
#include <sys/mman.h>
#include <sys/sendfile.h>
#endif
// memfd_create came with glibc 2.27 and Android API level 30.
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(MFD_ALLOW_SEALING) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 30)
#define QUORVET_HAS_MEMFD 1
#endif

namespace quorvet::platform {

ssize_t random_bytes(void* buffer, std::size_t size) noexcept {
#ifdef QUORVET_HAS_GETRANDOM
  return ::getrandom(buffer, size, 0);
#else
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t got = ::read(fd, buffer, size);
  const int error = errno;
  ::close(fd);
  errno = error;
  return got;
#endif
}

ssize_t send_file(int socket, int fd, off_t* offset, std::size_t count) noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE)
  return ::sendfile(socket, fd, offset, count);
#else
  (void)socket, (void)fd, (void)offset, (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

int memory_file(const char* name) noexcept {
#if defined(QUORVET_HAS_MEMFD)
  return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
#else
  (void)name;
  errno = ENOSYS;
  return -1;
#endif
}

int seal_memory_file(int fd) noexcept {
#if defined(QUORVET_HAS_MEMFD)
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

void return_large_blocks_to_system() noexcept {
#if defined(__GLIBC__) && !defined(QUORVET_PORTABLE)
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
#endif
}

int rename_no_replace(const char* from, const char* to) noexcept {
#ifdef QUORVET_HAS_RENAMEAT2
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  struct stat existing {};
  if (::lstat(to, &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return std::rename(from, to);
#endif
}

unsigned processors_available() noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
#else
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
#endif
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace quorvet::platform
