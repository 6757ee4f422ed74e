// Preloaded into the server (LD_PRELOAD) by black-box tests to make chosen system calls fail the
// way a sick disk would, without touching the server's code. Settings, from the environment:
//
//   QUORVET_SHIM_FAIL_DIRECTORY_FSYNC=<n>  the first n fsync calls on a directory fail with EIO
//
// Every fsync of a directory is noted on standard error, "fault shim: directory fsync ok" or
// "... failed", so that a test can tell which syncs were made.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

}  // namespace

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
