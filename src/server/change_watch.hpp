#pragma once
// A watch on paths of the file system that tells which of them may have changed since it was last
// asked. What the static files learn about a path (a small file's bytes, a name's absence) then
// stays true until the watch reports a change there, and can be trusted without looking at the
// path again. Linux only (inotify); elsewhere the watch is never usable and nothing rests on it.
//
// Paths are texts as the caller builds them: relative to the working directory, or absolute.
// Only paths in plain form (no empty or "." components, no trailing "/") and without symbolic links
// on the way are watched, since a change is reported under the very text of the path it touches.
// Not thread-safe: its owner serialises every call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "fd.hpp"

namespace quorvet::server {

// Whether `path` is `place` itself or lies beneath it; "" (the working directory) holds every
// relative path.
[[nodiscard]] bool is_at_or_below(std::string_view path, std::string_view place) noexcept;

class ChangeWatch {
 public:
  // More watches than this and every one is dropped (reset()): each kept file and each directory
  // on the way to one takes a watch, and files no longer kept leave theirs behind.
  static constexpr std::size_t kMaxWatches = 1024;

  // Opens the watch, unusable where the system has none (or has no room for another).
  ChangeWatch();

  [[nodiscard]] bool usable() const noexcept { return fd_.get() >= 0; }
  [[nodiscard]] std::size_t watches() const noexcept { return paths_.size(); }

  // Watches every directory on the way to `path` and the regular file open as `file` at that
  // path, then looks the path up again: the metadata of what it names now (to be compared with
  // what was read), or nothing when some part could not be watched. From then on any change to
  // the file or to the names leading to it is reported. Each call is answered from the kernel's
  // caches (lookups with RESOLVE_CACHED, watches added through /proc/self/fd, which lives in
  // memory), so it never waits for the disk.
  [[nodiscard]] std::optional<struct stat> watch_file(std::string_view path, int file);

  // Watches the directories on the way to `path` up to the first one that is missing, then looks
  // the path up again: true when it is still not there (a name missing, or a non-directory on the
  // way), so that its absence holds until a change is reported beneath one of those directories.
  [[nodiscard]] bool watch_missing(std::string_view path);

  // What drain() found.
  enum class Drained : std::uint8_t { some, everything };

  // Reads, without waiting, every change noted since the last call and appends to `changed` each
  // path that may have changed (everything beneath it included). `everything` when notes were
  // lost, or reading them failed: then every path must be taken as changed, and every watch is
  // dropped. One read of the system when nothing changed.
  [[nodiscard]] Drained drain(std::vector<std::string>& changed);

  // Drops every watch; nothing learnt before may be trusted afterwards.
  void reset();

 private:
  bool add(int fd, std::uint32_t events, std::string_view path);
  enum class Walk : std::uint8_t { watched, missing_on_the_way, failed };
  Walk watch_directories(std::string_view path, bool up_to_missing);

  UniqueFd fd_;
  // Each watch with the paths it was added for (one inode may be reached by several).
  std::unordered_map<int, std::vector<std::string>> paths_;
  // Directories watched and not reported changed since: no need to watch them again.
  std::unordered_set<std::string> directories_;
};

}  // namespace quorvet::server
