/*
 * Puts each system call behind one function whose body is picked at compile time by the
 * QUORVET_HAS_ and platform tests: the Linux call, a POSIX substitute, or a plain failure. Cached
 * opens, cached reads and the page-cache query also learn at run time: a refusal by the kernel
 * sets an atomic flag shared by all threads, and later calls return before entering the kernel.
 * view_file() and release_file_view() form a pair, the lease and mapping taken by the first being
 * held until the second.
 */
#include "platform/system.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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
#include <signal.h>
#include <sys/mman.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#endif
// Android's system call filter ends a process that makes a call it does not know, openat2 and
// cachestat among them; its C library gained preadv2 in API level 33.
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && !defined(__ANDROID__) && \
    defined(SYS_openat2) && defined(RESOLVE_CACHED)
#define QUORVET_HAS_OPENAT2 1
#endif
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(RWF_NOWAIT) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 33)
#define QUORVET_HAS_RWF_NOWAIT 1
#endif
// memfd_create came with glibc 2.27 and Android API level 30.
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(MFD_ALLOW_SEALING) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 30)
#define QUORVET_HAS_MEMFD 1
#endif

// copy_file_range came with glibc 2.27 and Android API level 34.
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && \
    (!defined(__ANDROID__) || __ANDROID_API__ >= 34)
#define QUORVET_HAS_COPY_FILE_RANGE 1
#endif

namespace quorvet::platform {

ssize_t random_bytes(void* buffer, std::size_t size) noexcept {
#ifdef QUORVET_HAS_GETRANDOM
  return ::getrandom(buffer, size, 0);
#else
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t got = ::read(fd, buffer, size);
  // close() may overwrite errno, so the outcome of the read is saved before it and put back after.
  const int error = errno;
  ::close(fd);
  errno = error;
  return got;
#endif
}

ssize_t send_file(int socket, int fd, off_t* offset, std::size_t count) noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE)
  // With an offset passed, the kernel leaves the descriptor's own position alone, so several sends
  // can share one open file.
  return ::sendfile(socket, fd, offset, count);
#else
  (void)socket, (void)fd, (void)offset, (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

ssize_t copy_file_part(int from, off_t* from_offset, int to, std::size_t count) noexcept {
#if defined(QUORVET_HAS_COPY_FILE_RANGE)
  // The null is the target's offset: the kernel then writes at the position of `to` and advances
  // it, while the position of `from` stays put.
  return ::copy_file_range(from, from_offset, to, nullptr, count, 0);
#else
  (void)from, (void)from_offset, (void)to, (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

int memory_file(const char* name) noexcept {
#if defined(QUORVET_HAS_MEMFD)
  // Sealing has to be allowed at creation; without the flag the file is born sealed against new
  // seals and seal_memory_file() would fail.
  return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
#else
  (void)name;
  errno = ENOSYS;
  return -1;
#endif
}

int unnamed_file(const char* directory) noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(O_TMPFILE)
  // O_TMPFILE is accepted only together with write access, and `directory` names the folder, not a
  // file.
  return ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
#else
  (void)directory;
  errno = ENOSYS;
  return -1;
#endif
}

int seal_memory_file(int fd) noexcept {
#if defined(QUORVET_HAS_MEMFD)
  // Seals cannot be taken off again, and F_SEAL_SEAL closes the set. F_SEAL_WRITE fails with EBUSY
  // while a writable shared mapping exists, so unmap any such mapping first.
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

// Setting the threshold at all is what stops glibc from adjusting it by itself, so the call
// matters even where the value equals the starting default.
void return_large_blocks_to_system() noexcept {
#if defined(__GLIBC__) && !defined(QUORVET_PORTABLE)
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
#endif
}

namespace {

// Set once a call answered that the system cannot do it at all; shared by every thread.
[[maybe_unused]] std::atomic<bool> cached_open_refused{false};
[[maybe_unused]] std::atomic<bool> cached_read_refused{false};
[[maybe_unused]] std::atomic<bool> cache_state_refused{false};

// Replaces whatever errno the kernel gave with ENOSYS, so a caller sees one answer for a call not
// built in, refused just now or refused earlier.
[[maybe_unused]] int refused() noexcept {
  errno = ENOSYS;
  return -1;
}

}  // namespace

int open_cached(int directory, const char* path, int flags, Symlinks symlinks) noexcept {
#ifdef QUORVET_HAS_OPENAT2
  // Relaxed order is enough: the flag guards no other data, and a thread that still reads false
  // merely makes one more refused call.
  if (cached_open_refused.load(std::memory_order_relaxed)) return refused();
  // Zeroed because openat2 rejects a nonzero mode unless the flags create a file. Flags it does
  // not know also give EINVAL, which counts below as a refusal for the whole process.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_CACHED;
  if (symlinks == Symlinks::refuse) how.resolve |= RESOLVE_NO_SYMLINKS;
  const auto fd = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // ENOSYS: no openat2; EINVAL or E2BIG: no RESOLVE_CACHED; EPERM: a filter forbids the call.
  if (errno == ENOSYS || errno == EINVAL || errno == E2BIG || errno == EPERM) {
    cached_open_refused.store(true, std::memory_order_relaxed);
    return refused();
  }
  // Ordinary failures, EAGAIN among them, keep their errno and leave the flag unset, so the next
  // path is tried again.
  return -1;
#else
  (void)directory, (void)path, (void)flags, (void)symlinks;
  return refused();
#endif
}

ssize_t read_cached(int fd, void* buffer, std::size_t size, off_t offset) noexcept {
#ifdef QUORVET_HAS_RWF_NOWAIT
  if (cached_read_refused.load(std::memory_order_relaxed)) return refused();
  iovec piece{buffer, size};
  ssize_t got = 0;
  // Only an interrupted call is repeated; repeating on EAGAIN would spin until the page arrived. A
  // result of 0 is the end of the file, not a miss.
  do {
    got = ::preadv2(fd, &piece, 1, offset, RWF_NOWAIT);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) return got;
  // EOPNOTSUPP: the file system cannot; EINVAL or ENOSYS: the kernel knows no RWF_NOWAIT.
  if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
    cached_read_refused.store(true, std::memory_order_relaxed);
    return refused();
  }
  return -1;
#else
  (void)fd, (void)buffer, (void)size, (void)offset;
  return refused();
#endif
}

#if defined(__linux__) && !defined(QUORVET_PORTABLE) && !defined(__ANDROID__) && \
    (defined(__x86_64__) || defined(__aarch64__))
// cachestat(2) came with Linux 6.5, after the C library headers this builds against; its number is
// the same on every architecture that has the shared system call table.
#define QUORVET_HAS_CACHESTAT 1
constexpr long kCachestatCall = 451;
// Passed to the kernel by address, as is Cachestat: field order and widths must stay as they are.
struct CachestatRange {
  std::uint64_t offset;
  std::uint64_t length;
};
// The counts are in pages, not bytes. Only `cache` is read, but the kernel fills in all five
// fields.
struct Cachestat {
  std::uint64_t cache;
  std::uint64_t dirty;
  std::uint64_t writeback;
  std::uint64_t evicted;
  std::uint64_t recently_evicted;
};
#endif

bool is_cached(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
#ifdef QUORVET_HAS_CACHESTAT
  // cachestat takes a length of 0 to mean up to the end of the file, so an empty range is answered
  // here.
  if (length == 0) return true;
  if (cache_state_refused.load(std::memory_order_relaxed)) return false;
  static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Widens the range to whole pages. With 4096-byte pages, offset 5000 and length 4000 give first
  // 1 and end 3: the query covers 8192 bytes from 4096, and two pages must be cached.
  const std::uint64_t first = offset / page;
  const std::uint64_t end = (offset + length + page - 1) / page;
  CachestatRange range{first * page, (end - first) * page};
  Cachestat state{};
  if (::syscall(kCachestatCall, fd, &range, &state, 0) != 0) {
    if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP)
      cache_state_refused.store(true, std::memory_order_relaxed);
    return false;
  }
  return state.cache >= end - first;
#else
  (void)fd, (void)offset, (void)length;
  return false;
#endif
}

const char* view_file(int fd, std::size_t size) noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(F_SETLEASE) && defined(F_SETSIG)
  // The signal is chosen before the lease is taken, since a lease broken in between would send
  // SIGIO, which ends a process that does not handle it. mmap refuses a size of 0.
  if (size == 0 || ::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return nullptr;
  // The size as it is under the lease: the file may have changed since the caller looked.
  struct stat now {};
  if (::fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) == size) {
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // The lease stays held on success, so `fd` must stay open until release_file_view(): closing
    // its last descriptor would drop the lease. A changed size or failed mapping falls through to
    // the unlock.
    if (data != MAP_FAILED) return static_cast<const char*>(data);
  }
  (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  return nullptr;
#else
  (void)fd, (void)size;
  return nullptr;
#endif
}

// Unmaps first: once the lease is gone a waiting truncation goes ahead, and touching a page cut
// off by it would fault.
void release_file_view(int fd, const char* data, std::size_t size) noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE) && defined(F_SETLEASE) && defined(F_SETSIG)
  ::munmap(const_cast<char*>(data), size);
  (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
#else
  (void)fd, (void)data, (void)size;
#endif
}

int rename_no_replace(const char* from, const char* to) noexcept {
#ifdef QUORVET_HAS_RENAMEAT2
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  struct stat existing {};
  // lstat, not stat, so that a symbolic link whose target is missing still counts as an existing
  // name.
  if (::lstat(to, &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  // Only ENOENT shows the name to be free; after another error, such as EACCES, nothing is renamed
  // and errno stands.
  if (errno != ENOENT) return -1;
  return std::rename(from, to);
#endif
}

unsigned processors_available() noexcept {
#if defined(__linux__) && !defined(QUORVET_PORTABLE)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in the affinity mask of the calling thread, so a process pinned to 2 of
  // 8 gets 2.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
#else
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
#endif
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace quorvet::platform
