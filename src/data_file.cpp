#include "data_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "fd.hpp"
#include "os_error.hpp"
#include "platform/system.hpp"

namespace quorvet::data_file {
namespace {

constexpr std::string_view kUnreadableSuffix = ".unreadable-";
constexpr std::string_view kChangedSuffix = ".changed-";
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::string_view kNotRegularFile = "Not a regular file";
constexpr std::string_view kForeignLinkStart = "Not following the symbolic link ";
constexpr std::string_view kForeignLinkEnd = ": it belongs to another user";
// Random bytes in a temporary file's name, so that no other user can guess it in advance.
constexpr std::size_t kTempRandomBytes = 8;
// A new data file, and every temporary one, is readable and writable by its owner only.
constexpr mode_t kPrivateMode = 0600;
// Bytes read and written at a time where a file cannot be copied inside the kernel.
constexpr std::size_t kCopyPiece = std::size_t{64} << 10;
// The longest end copy_found_except_end() checks.
constexpr std::size_t kMaxCheckedEnd = 16;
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

// Why a path could not be followed: a system error, or a link of another user (`foreign_link`).
struct LinkError {
  int code = 0;
  std::string foreign_link;

  [[nodiscard]] std::string text() const {
    if (foreign_link.empty()) return os_error_text(code);
    return std::string(kForeignLinkStart) + foreign_link + std::string(kForeignLinkEnd);
  }
};

// Follows symbolic links from `path` to the file they end at (which need not exist yet). Only
// links owned by this process's user or by root are followed: in a folder others may write to,
// someone else's link could otherwise point a save at any file this user may write.
std::expected<std::string, LinkError> resolve_links(std::string path) {
  for (int hops = 0; hops <= kMaxSymlinks; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(LinkError{errno, {}});
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::unexpected(LinkError{0, path});
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(LinkError{errno, {}});
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target.front() != '/') {
      std::string dir = parent_directory(path);
      target = (dir == "/" ? dir : dir + "/") + target;
    }
    path = std::move(target);
  }
  return std::unexpected(LinkError{ELOOP, {}});
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// ".<name>.tmp-": the start of every temporary file name replace() uses for `target`.
std::string temp_name_start(const std::string& target) {
  return "." + file_name(target) + std::string(kTempInfix);
}

// The process id in a temporary file's name after its start, "<pid>-<hex digits>"; 0 if it is
// not one. Older versions put a decimal counter after the dash, which this matches too.
pid_t temp_owner(std::string_view rest) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc{} || pid <= 0 || end == rest.data() + rest.size() || *end != '-') return 0;
  std::string_view suffix(end + 1, rest.data() + rest.size());
  if (suffix.empty() || suffix.find_first_not_of("0123456789abcdef") != std::string_view::npos) return 0;
  return pid;
}

// Lower-case hex digits of fresh random bytes, or the errno of a failed read of the random source.
std::expected<std::string, int> random_hex() {
  unsigned char bytes[kTempRandomBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = platform::random_bytes(bytes + filled, sizeof bytes - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    filled += static_cast<std::size_t>(got);
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text.append({kDigits[b >> 4], kDigits[b & 0x0f]});
  return text;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(text, n);
}

// Gives the file at `target` a second name beside it, `<name><suffix><stamp>[-N]`, never
// replacing an existing file. A hard link keeps the data file in place until the replacement
// lands; where links are not supported, a rename that refuses to replace does the same job.
std::expected<std::string, int> link_aside(const std::string& target, std::string_view suffix) {
  const std::string base = target + std::string(suffix) + utc_stamp();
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

// Makes the directory's entries durable; 0 or the errno. Some file systems cannot sync a directory:
// a rename there is as durable as they make it.
int sync_directory(const std::string& dir) {
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return errno;
  int synced = ::fsync(dir_fd);
  int error = errno;
  ::close(dir_fd);
  if (synced == 0 || error == EINVAL || error == ENOTSUP) return 0;
  return error;
}

// Whether copy_file_range() cannot copy between these two files at all (other file systems, a
// kernel or file system without it), so that the bytes must pass through this process.
bool copy_refused(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// Appends the first `length` bytes of `from` to `to` at its position: 0 or the errno (EIO when
// `from` ends sooner).
int copy_start(int from, int to, std::uint64_t length) noexcept {
  off_t offset = 0;
  const auto end = static_cast<off_t>(length);
  while (offset < end) {
    const auto want = static_cast<std::size_t>(end - offset);
    const ssize_t n = platform::copy_file_part(from, &offset, to, want);
    if (n > 0) continue;
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (!copy_refused(errno)) return errno;
    break;
  }
  if (offset == end) return 0;
  std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
  if (!piece) return ENOMEM;
  while (offset < end) {
    const std::size_t want = std::min(kCopyPiece, static_cast<std::size_t>(end - offset));
    const ssize_t n = read_at(from, piece.get(), want, static_cast<std::uint64_t>(offset));
    if (n < 0) return errno;
    if (n == 0) return EIO;
    if (int error = write_all(to, std::string_view(piece.get(), static_cast<std::size_t>(n))); error != 0) {
      return error;
    }
    offset += n;
  }
  return 0;
}

}  // namespace

ReadResult read_whole(const std::string& given_path) {
  ReadResult result;
  auto resolved = resolve_links(given_path);
  if (!resolved) {
    result.outcome = resolved.error().foreign_link.empty() ? ReadOutcome::unreadable : ReadOutcome::foreign_link;
    return result;
  }
  const std::string& path = *resolved;
  // Non-blocking, so that a FIFO at the path cannot stall start-up; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    struct stat st;
    if (errno == ENOENT) {
      result.outcome = ReadOutcome::missing;
    } else {
      bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      result.outcome = regular ? ReadOutcome::unreadable : ReadOutcome::not_regular;
      if (regular) result.identity = identity_of(st);
    }
    return result;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    result.outcome = ReadOutcome::not_regular;
    return result;
  }
  result.identity = identity_of(st);
  result.outcome = ReadOutcome::read;
  if (static_cast<std::uint64_t>(st.st_size) >= kMapMinBytes) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (const char* mapped = platform::view_file(fd, size)) {
      result.bytes.file_.reset(fd);
      result.bytes.mapped_ = mapped;
      result.bytes.size_ = size;
      return result;
    }
  }
  // Room for one byte more than the size, so that the read seeing the end needs no growth. The
  // room is not cleared first: for a large file that would touch every page twice.
  std::string& bytes = result.bytes.copy_;
  std::size_t length = 0;
  bool ended = false;
  for (std::size_t room = static_cast<std::size_t>(st.st_size) + 1; !ended; room = bytes.size() * 2) {
    bytes.resize_and_overwrite(room, [&](char* data, std::size_t size) {
      while (length < size) {
        ssize_t n = ::read(fd, data + length, size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result.outcome = ReadOutcome::unreadable;
        if (n <= 0) {
          ended = true;
          break;
        }
        length += static_cast<std::size_t>(n);
      }
      return length;
    });
  }
  ::close(fd);
  bytes.resize(result.outcome == ReadOutcome::read ? length : 0);
  return result;
}

FileText::FileText(FileText&& other) noexcept
    : copy_(std::move(other.copy_)),
      file_(std::move(other.file_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

FileText::~FileText() {
  if (mapped_ != nullptr) platform::release_file_view(file_.get(), mapped_, size_);
}

Replacing::Replacing(Replacing&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)),
      old_(other.old_),
      error_(other.error_) {}

Replacing::~Replacing() {
  if (temp_.empty()) return;
  fd_.reset();
  ::unlink(temp_.c_str());
}

void Replacing::write(std::string_view bytes) noexcept {
  if (error_ == 0) error_ = write_all(fd_.get(), bytes);
}

bool Replacing::copy_found_except_end(std::string_view end) noexcept {
  assert(end.size() <= kMaxCheckedEnd);
  if (error_ != 0 || !old_ || static_cast<std::uint64_t>(old_->size) < end.size()) return false;
  // Opened anew and checked against what begin_replace() found: the name may point elsewhere now.
  UniqueFd from(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!from || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode) || identity_of(st) != *old_) return false;
  const auto kept = static_cast<std::uint64_t>(old_->size) - end.size();
  char found_end[kMaxCheckedEnd];
  if (read_at(from.get(), found_end, end.size(), kept) != static_cast<ssize_t>(end.size()) ||
      std::string_view(found_end, end.size()) != end) {
    return false;
  }
  if (copy_start(from.get(), fd_.get(), kept) == 0) return true;
  rewind();
  return false;
}

void Replacing::rewind() noexcept {
  if (error_ != 0) return;
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) error_ = errno;
}

std::expected<Replacing, std::string> begin_replace(const std::string& path, Replacement& replacement) {
  replacement.kept_as.reset();
  replacement.kept_changed = false;
  replacement.directory_sync_failure.reset();
  auto resolved = resolve_links(path);
  if (!resolved) return std::unexpected(resolved.error().text());
  Replacing replacing;
  replacing.target_ = std::move(*resolved);
  const std::string& target = replacing.target_;
  const std::string dir = parent_directory(target);

  // The content of an earlier save is in place already; make its name durable before anything
  // else, in case this save fails before its own directory sync.
  if (replacement.directory_sync_pending && sync_directory(dir) == 0) replacement.directory_sync_pending = false;

  struct stat old{};
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(os_error_text(errno));
  if (exists && S_ISDIR(old.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (exists && !S_ISREG(old.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  if (exists) replacing.old_ = identity_of(old);

  const std::string temp_prefix = dir + "/" + temp_name_start(target) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kMaxNameAttempts && !replacing.fd_; ++attempt) {
    auto suffix = random_hex();
    if (!suffix) return std::unexpected(os_error_text(suffix.error()));
    std::string temp = temp_prefix + *suffix;
    // Private from the first instant: others may list the directory, and a file they open while
    // it is readable stays open to them whatever its mode becomes.
    replacing.fd_.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode));
    if (!replacing.fd_ && errno != EEXIST) return std::unexpected(os_error_text(errno));
    if (replacing.fd_) replacing.temp_ = std::move(temp);
  }
  if (!replacing.fd_) return std::unexpected(os_error_text(EEXIST));

  if (exists) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // allowed only to privileged processes; best effort
      (void)!::fchown(replacing.fd_.get(), old.st_uid, old.st_gid);
    }
    // A narrower mode (read-only, say) is kept; a wider one is not copied: the file stays private.
    const mode_t old_mode = old.st_mode & 07777;
    if ((old_mode & ~kPrivateMode) == 0 && old_mode != kPrivateMode && ::fchmod(replacing.fd_.get(), old_mode) != 0) {
      return std::unexpected(os_error_text(errno));  // the temporary file goes with `replacing`
    }
  }
  return replacing;
}

std::expected<void, std::string> finish_replace(Replacing replacing, Replacement& replacement) {
  // On failure `replacing` removes the temporary file as it goes.
  auto fail = [](int error) -> std::expected<void, std::string> { return std::unexpected(os_error_text(error)); };
  if (replacing.error_ != 0) return fail(replacing.error_);
  const int fd = replacing.fd_.get();
  if (::fsync(fd) != 0) return fail(errno);
  struct stat written{};
  if (::fstat(fd, &written) != 0) return fail(errno);
  if (::close(replacing.fd_.release()) != 0) return fail(errno);

  const std::string& target = replacing.target_;
  // Another program wrote the file since this process last read or wrote it: keep its version.
  const std::optional<FileIdentity>& old = replacing.old_;
  const bool changed = old && replacement.last_known != old;
  if (old && (changed || replacement.keep_unloadable)) {
    auto aside = link_aside(target, changed ? kChangedSuffix : kUnreadableSuffix);
    if (!aside) return fail(aside.error());
    replacement.kept_as = std::move(*aside);
    replacement.kept_changed = changed;
    // Kept: should this save fail from here on, the next must not keep the same file again.
    replacement.last_known = old;
  }
  replacement.keep_unloadable = false;

  if (::rename(replacing.temp_.c_str(), target.c_str()) != 0) return fail(errno);
  replacing.temp_.clear();
  replacement.last_known = identity_of(written);

  if (int error = sync_directory(parent_directory(target)); error != 0) {
    replacement.directory_sync_pending = true;
    replacement.directory_sync_failure = os_error_text(error);
  } else {
    replacement.directory_sync_pending = false;
  }
  return {};
}

std::expected<void, std::string> replace(const std::string& path, std::string_view bytes,
                                         Replacement& replacement) {
  auto replacing = begin_replace(path, replacement);
  if (!replacing) return std::unexpected(std::move(replacing.error()));
  replacing->write(bytes);
  return finish_replace(std::move(*replacing), replacement);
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
