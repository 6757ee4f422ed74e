#include "data_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "fatal.hpp"
#include "platform/system.hpp"

namespace quorvet::data_file {
namespace {

constexpr std::string_view kUnreadableSuffix = ".unreadable-";
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::string_view kNotRegularFile = "Not a regular file";
// Symbolic links followed before giving up, as the kernel does for a path.
constexpr int kMaxSymlinks = 40;
// Names tried for a temporary or kept-aside file before giving up.
constexpr int kMaxNameAttempts = 100;

std::string parent_directory(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string file_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the file they end at (which need not exist yet).
std::expected<std::string, int> resolve_links(std::string path) {
  for (int hops = 0; hops <= kMaxSymlinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target.front() != '/') {
      std::string dir = parent_directory(path);
      target = (dir == "/" ? dir : dir + "/") + target;
    }
    path = std::move(target);
  }
  return std::unexpected(ELOOP);
}

// "YYYYMMDDTHHMMSSZ" for now.
// ".<name>.tmp-": the start of every temporary file name replace() uses for `target`.
std::string temp_name_start(const std::string& target) {
  return "." + file_name(target) + std::string(kTempInfix);
}

// The process id in a temporary file's name after its start, "<pid>-<n>"; 0 if it is not one.
pid_t temp_owner(std::string_view rest) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc{} || pid <= 0 || end == rest.data() + rest.size() || *end != '-') return 0;
  std::string_view counter(end + 1, rest.data() + rest.size());
  if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return pid;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(text, n);
}

// Gives the file at `target` a second name beside it, `<name>.unreadable-<stamp>[-N]`, never
// replacing an existing file. A hard link keeps the data file in place until the replacement
// lands; where links are not supported, a rename that refuses to replace does the same job.
std::expected<std::string, int> link_aside(const std::string& target) {
  const std::string base = target + std::string(kUnreadableSuffix) + utc_stamp();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::link(target.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    if (platform::rename_no_replace(target.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ReadResult read_whole(const std::string& path) {
  ReadResult result;
  // Non-blocking, so that a FIFO at the path cannot stall start-up; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    struct stat st;
    if (errno == ENOENT) {
      result.outcome = ReadOutcome::missing;
    } else {
      bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      result.outcome = regular ? ReadOutcome::unreadable : ReadOutcome::not_regular;
    }
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.outcome = ReadOutcome::not_regular;
    return result;
  }
  // One byte more than the size, so that the read seeing the end needs no growth.
  std::string& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t length = 0;
  result.outcome = ReadOutcome::read;
  for (;;) {
    if (length == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result.outcome = ReadOutcome::unreadable;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(result.outcome == ReadOutcome::read ? length : 0);
  return result;
}

std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                         KeepAside& keep_aside) {
  auto resolved = resolve_links(path);
  if (!resolved) return std::unexpected(os_error_text(resolved.error()));
  const std::string& target = *resolved;

  struct stat old{};
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(os_error_text(errno));
  if (exists && S_ISDIR(old.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (exists && !S_ISREG(old.st_mode)) return std::unexpected(std::string(kNotRegularFile));

  const std::string dir = parent_directory(target);
  const std::string temp_prefix = dir + "/" + temp_name_start(target) + std::to_string(::getpid()) + "-";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kMaxNameAttempts && fd < 0; ++attempt) {
    temp = temp_prefix + std::to_string(attempt);
    // 0666 less the creation mask, as for a new file; an existing file's bits are copied below.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
  if (fd < 0) return std::unexpected(os_error_text(EEXIST));

  auto fail = [&](int error) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error_text(error));
  };
  if (exists) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)!::fchown(fd, old.st_uid, old.st_gid);  // allowed only to privileged processes; best effort
    }
  }
  if (!write_all(fd, bytes)) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);

  if (keep_aside.pending) {
    if (exists) {
      auto aside = link_aside(target);
      if (!aside) return fail(aside.error());
      keep_aside.kept_as = std::move(*aside);
    }
    keep_aside.pending = false;
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::unexpected(os_error_text(errno));
  int synced = ::fsync(dir_fd);
  int sync_error = errno;
  ::close(dir_fd);
  // Some file systems cannot sync a directory; the rename is as durable as they make it.
  if (synced != 0 && sync_error != EINVAL && sync_error != ENOTSUP) {
    return std::unexpected(os_error_text(sync_error));
  }
  return {};
}

std::size_t remove_stale_temporaries(const std::string& path) {
  auto resolved = resolve_links(path);
  if (!resolved) return 0;
  const std::string dir = parent_directory(*resolved);
  const std::string start = temp_name_start(*resolved);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* item = ::readdir(listing)) {
    std::string_view name(item->d_name);
    if (!name.starts_with(start)) continue;
    pid_t owner = temp_owner(name.substr(start.size()));
    if (owner == 0 || owner == ::getpid()) continue;
    // EPERM: the process exists but belongs to someone else.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(::dirfd(listing), item->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace quorvet::data_file
