#include "server/change_watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system.hpp"

#if defined(__linux__) && !defined(QUORVET_PORTABLE)
#define QUORVET_HAS_INOTIFY 1
#include <sys/inotify.h>
#endif

namespace quorvet::server {
namespace {

#ifdef QUORVET_HAS_INOTIFY
// A directory on the way: names coming and going in it, its permissions, and itself moving or
// going. Writes to the files in it are not asked for: the files kept are watched themselves.
constexpr std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A kept file: its bytes, its metadata (a chmod, a link removed), and itself moving or going.
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
#endif

// Whether `path` is in the plain form a change is reported in: "/" alone or components joined by
// single "/" (a leading one for an absolute path), none of them empty or ".".
[[maybe_unused]] bool is_plain(std::string_view path) noexcept {
  if (path.empty()) return false;
  if (path == "/") return true;
  if (path.front() == '/') path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == ".") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// `directory` (as a watch holds it) joined with a name found in it.
[[maybe_unused]] std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path != "/") path.push_back('/');
  path.append(name);
  return path;
}

// The directories on the way to `path` (in plain form), outermost first: "" (the working
// directory) or "/", then every longer prefix that ends before a "/".
[[maybe_unused]] std::vector<std::string_view> directories_on_the_way(std::string_view path) {
  std::vector<std::string_view> directories;
  directories.push_back(path.front() == '/' ? path.substr(0, 1) : std::string_view());
  for (std::size_t at = path.find('/', 1); at != std::string_view::npos; at = path.find('/', at + 1))
    directories.push_back(path.substr(0, at));
  return directories;
}

}  // namespace

bool is_at_or_below(std::string_view path, std::string_view place) noexcept {
  if (place.empty()) return path.empty() || path.front() != '/';
  if (!path.starts_with(place)) return false;
  return path.size() == place.size() || place.back() == '/' || path[place.size()] == '/';
}

ChangeWatch::ChangeWatch() { reset(); }

void ChangeWatch::reset() {
  paths_.clear();
  directories_.clear();
#ifdef QUORVET_HAS_INOTIFY
  // A new instance drops every watch of the old one at once, and every note it still held.
  fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
#endif
}

bool ChangeWatch::add(int fd, std::uint32_t events, std::string_view path) {
#ifdef QUORVET_HAS_INOTIFY
  // The watch is added through the descriptor, so it is on exactly what was opened.
  char name[32];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  const int watch = ::inotify_add_watch(fd_.get(), name, events);
  if (watch < 0) return false;
  auto& paths = paths_[watch];
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
  return true;
#else
  (void)fd, (void)events, (void)path;
  return false;
#endif
}

// Watches the directories on the way to `path`, outermost first, so that a directory's watch is in
// place before the one inside it is opened: a rename between the two is then reported. With
// `up_to_missing`, a directory that is not there (or is no directory) ends the walk: the path is
// then missing, seen so after the watch on that name's directory was in place.
ChangeWatch::Walk ChangeWatch::watch_directories(std::string_view path, bool up_to_missing) {
#ifdef QUORVET_HAS_INOTIFY
  for (const std::string_view directory : directories_on_the_way(path)) {
    const std::string name(directory);
    if (directories_.contains(name)) continue;
    UniqueFd opened(platform::open_cached(AT_FDCWD, name.empty() ? "." : name.c_str(),
                                          O_PATH | O_DIRECTORY | O_CLOEXEC,
                                          platform::Symlinks::refuse));
    if (!opened) {
      return up_to_missing && (errno == ENOENT || errno == ENOTDIR) ? Walk::missing_on_the_way
                                                                    : Walk::failed;
    }
    if (!add(opened.get(), kDirectoryEvents, directory)) return Walk::failed;
    directories_.insert(name);
  }
  return Walk::watched;
#else
  (void)path, (void)up_to_missing;
  return Walk::failed;
#endif
}

std::optional<struct stat> ChangeWatch::watch_file(std::string_view path, int file) {
#ifdef QUORVET_HAS_INOTIFY
  if (!usable() || !is_plain(path) || watch_directories(path, false) != Walk::watched ||
      !add(file, kFileEvents, path))
    return std::nullopt;
  const std::string name(path);
  UniqueFd again(
      platform::open_cached(AT_FDCWD, name.c_str(), O_PATH | O_CLOEXEC, platform::Symlinks::refuse));
  struct stat metadata {};
  if (!again || ::fstat(again.get(), &metadata) != 0) return std::nullopt;
  return metadata;
#else
  (void)path, (void)file;
  return std::nullopt;
#endif
}

bool ChangeWatch::watch_missing(std::string_view path) {
#ifdef QUORVET_HAS_INOTIFY
  if (!usable() || !is_plain(path)) return false;
  switch (watch_directories(path, true)) {
    case Walk::failed: return false;
    case Walk::missing_on_the_way: return true;
    case Walk::watched: break;
  }
  const std::string name(path);
  UniqueFd again(
      platform::open_cached(AT_FDCWD, name.c_str(), O_PATH | O_CLOEXEC, platform::Symlinks::refuse));
  return !again && (errno == ENOENT || errno == ENOTDIR);
#else
  (void)path;
  return false;
#endif
}

ChangeWatch::Drained ChangeWatch::drain(std::vector<std::string>& changed) {
#ifdef QUORVET_HAS_INOTIFY
  if (!usable()) return Drained::some;
  const std::size_t first_new = changed.size();
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) {
      reset();
      return Drained::everything;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name_bytes = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        reset();
        return Drained::everything;
      }
      const auto it = paths_.find(event.wd);
      if (it == paths_.end()) continue;
      // The name is padded with NULs to its length.
      const std::string_view name(name_bytes, event.len == 0 ? 0 : ::strnlen(name_bytes, event.len));
      for (const auto& path : it->second) changed.push_back(name.empty() ? path : join(path, name));
      if ((event.mask & IN_IGNORED) != 0) paths_.erase(it);  // the watched inode is gone
    }
  }
  // A directory reported changed, or beneath one, may no longer be what its watch is on.
  for (std::size_t i = first_new; i < changed.size(); ++i)
    std::erase_if(directories_, [&](const std::string& d) { return is_at_or_below(d, changed[i]); });
  return Drained::some;
#else
  (void)changed;
  return Drained::some;
#endif
}

}  // namespace quorvet::server
