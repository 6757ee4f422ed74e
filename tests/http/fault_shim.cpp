// Preloaded into the server (LD_PRELOAD) by black-box tests to make chosen system calls fail the
// way a sick disk would, without touching the server's code. Settings, from the environment:
//
//   QUORVET_SHIM_FAIL_DIRECTORY_FSYNC=<n>       the first n fsync calls on a directory fail with EIO
//   QUORVET_SHIM_OPENAT2_ERRNO=<errno>          every openat2 fails with this errno
//   QUORVET_SHIM_PREADV2_ERRNO=<errno>          every preadv2 fails with this errno
//   QUORVET_SHIM_SENDFILE_ERRNO=<errno>         every sendfile fails with this errno
//   QUORVET_SHIM_COPY_FILE_RANGE_ERRNO=<errno>  every copy_file_range fails with this errno
//   QUORVET_SHIM_UNNAMED_FILE_ERRNO=<errno>     every open of an unnamed file (O_TMPFILE) fails
//   QUORVET_SHIM_UNNAMED_WRITE_ERRNO=<errno>    every write to the last unnamed file opened fails,
//                                               as on a full disk
//   QUORVET_SHIM_MEMFD_CREATE_ERRNO=<errno>     every memfd_create fails with this errno
//   QUORVET_SHIM_CLOCK_BEFORE_1970_WHILE=<path> while a file is at <path>, the system clock
//                                               (CLOCK_REALTIME) reads one second before 1970
//
// Every fsync of a directory is noted on standard error, "fault shim: directory fsync ok" or
// "... failed", so that a test can tell which syncs were made; so is every openat2, preadv2,
// sendfile, copy_file_range, unnamed file open or write and memfd_create made to fail ("fault shim:
// openat2 failed" and so on).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using FsyncFunction = int (*)(int);

long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

void note(const char* line) { (void)!::write(STDERR_FILENO, line, std::strlen(line)); }

std::atomic<long> directory_fsync_failures_left{setting("QUORVET_SHIM_FAIL_DIRECTORY_FSYNC")};

// The errno a call is made to fail with, or 0 to let it through.
const long openat2_errno = setting("QUORVET_SHIM_OPENAT2_ERRNO");
const long preadv2_errno = setting("QUORVET_SHIM_PREADV2_ERRNO");
const long sendfile_errno = setting("QUORVET_SHIM_SENDFILE_ERRNO");
const long copy_file_range_errno = setting("QUORVET_SHIM_COPY_FILE_RANGE_ERRNO");
const long unnamed_file_errno = setting("QUORVET_SHIM_UNNAMED_FILE_ERRNO");
const long unnamed_write_errno = setting("QUORVET_SHIM_UNNAMED_WRITE_ERRNO");
const long memfd_create_errno = setting("QUORVET_SHIM_MEMFD_CREATE_ERRNO");
const char* const clock_switch = std::getenv("QUORVET_SHIM_CLOCK_BEFORE_1970_WHILE");

// The last unnamed file opened (inode 0: none yet), whose writes fail when asked to.
std::atomic<dev_t> unnamed_device{0};
std::atomic<ino_t> unnamed_inode{0};

long fail(const char* line, long code) {
  note(line);
  errno = static_cast<int>(code);
  return -1;
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
  static const auto real = next<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  const int result = real(clock, now);
  if (result == 0 && clock == CLOCK_REALTIME && clock_switch != nullptr && ::access(clock_switch, F_OK) == 0) {
    now->tv_sec = -1;
  }
  return result;
}

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<FsyncFunction>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (directory_fsync_failures_left.fetch_sub(1) > 0) {
      note("fault shim: directory fsync failed\n");
      errno = EIO;
      return -1;
    }
    note("fault shim: directory fsync ok\n");
  }
  return real(fd);
}

namespace {
using SyscallFunction = long (*)(long, ...);
// Not a function-local static: some C++ runtimes guard those with syscall(2) itself (the thread id,
// the futex), which would come back here and wait on the guard being set up.
std::atomic<SyscallFunction> real_syscall{nullptr};
}  // namespace

// The C library has no openat2 wrapper, so the server reaches it through syscall(2).
extern "C" long syscall(long number, ...) {
  SyscallFunction real = real_syscall.load(std::memory_order_acquire);
  if (real == nullptr) {
    real = next<SyscallFunction>("syscall");
    real_syscall.store(real, std::memory_order_release);
  }
  va_list arguments;
  va_start(arguments, number);
  long a[6];
  for (long& argument : a) argument = va_arg(arguments, long);
  va_end(arguments);
#ifdef SYS_openat2
  if (number == SYS_openat2 && openat2_errno != 0)
    return fail("fault shim: openat2 failed\n", openat2_errno);
#endif
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" ssize_t preadv2(int fd, const struct iovec* pieces, int count, off_t offset, int flags) {
  using Preadv2Function = ssize_t (*)(int, const struct iovec*, int, off_t, int);
  static const auto real = next<Preadv2Function>("preadv2");
  if (preadv2_errno != 0) return fail("fault shim: preadv2 failed\n", preadv2_errno);
  return real(fd, pieces, count, offset, flags);
}

extern "C" ssize_t sendfile(int socket, int fd, off_t* offset, size_t count) {
  using SendfileFunction = ssize_t (*)(int, int, off_t*, size_t);
  static const auto real = next<SendfileFunction>("sendfile");
  if (sendfile_errno != 0) return fail("fault shim: sendfile failed\n", sendfile_errno);
  return real(socket, fd, offset, count);
}

extern "C" ssize_t copy_file_range(int from, off_t* from_offset, int to, off_t* to_offset, size_t count,
                                   unsigned flags) {
  using CopyFileRangeFunction = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
  static const auto real = next<CopyFileRangeFunction>("copy_file_range");
  if (copy_file_range_errno != 0) return fail("fault shim: copy_file_range failed\n", copy_file_range_errno);
  return real(from, from_offset, to, to_offset, count, flags);
}

namespace {

template <class OpenFunction>
int open_through(OpenFunction real, const char* path, int flags, va_list arguments) {
  const bool takes_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = takes_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  if ((flags & O_TMPFILE) != O_TMPFILE) return real(path, flags, mode);
  if (unnamed_file_errno != 0)
    return static_cast<int>(fail("fault shim: unnamed file failed\n", unnamed_file_errno));
  const int fd = real(path, flags, mode);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    unnamed_device.store(st.st_dev);
    unnamed_inode.store(st.st_ino);
  }
  return fd;
}

using OpenFunction = int (*)(const char*, int, ...);

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = next<OpenFunction>("open");
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_through(real, path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  static const auto real = next<OpenFunction>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_through(real, path, flags, arguments);
  va_end(arguments);
  return fd;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  using WriteFunction = ssize_t (*)(int, const void*, size_t);
  static const auto real = next<WriteFunction>("write");
  if (unnamed_write_errno != 0 && unnamed_inode.load() != 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 &&
        st.st_ino == unnamed_inode.load() && st.st_dev == unnamed_device.load())
      return fail("fault shim: unnamed write failed\n", unnamed_write_errno);
  }
  return real(fd, bytes, count);
}

extern "C" int memfd_create(const char* name, unsigned flags) {
  using MemfdCreateFunction = int (*)(const char*, unsigned);
  static const auto real = next<MemfdCreateFunction>("memfd_create");
  if (memfd_create_errno != 0) return static_cast<int>(fail("fault shim: memfd_create failed\n", memfd_create_errno));
  return real(name, flags);
}
