#pragma once
// The bytes of small static files kept between requests, and the paths found missing. Where the
// system can watch for changes (change_watch.hpp), a kept file or a missing path is answered with
// no look at the file system at all until a change is reported on its way; elsewhere, or where a
// path cannot be watched, a kept file costs one look at its metadata instead of an open, a read
// and a close. The caller opens and reads the files and hands in what it found; the watch makes
// its own calls, each of which never waits for the disk.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fd.hpp"
#include "server/change_watch.hpp"
#include "server/message.hpp"

namespace quorvet::server {

// A kept file whose metadata still matches: its bytes, shared by every answer that sends them.
struct CachedFile {
  std::shared_ptr<const std::string> bytes;
  std::string_view content_type;  // static storage
  // The fields of an answer with the file's content, made once for all of them (or null).
  std::shared_ptr<const SharedFields> fields;
  struct stat metadata {};  // as it was when the bytes were read
};

// What the cache can tell about a path without any look at the file system.
struct Recollection {
  enum class Kind : std::uint8_t {
    unknown,  // nothing: open the path
    file,     // a kept file, unchanged since it was read: `file`
    missing,  // nothing is there (a name missing, or a non-directory on the way)
  };
  Kind kind = Kind::unknown;
  CachedFile file;
};

class FileCache {
 public:
  // A file changed less than this long before it was read is not kept: a file system records
  // times to a granule (up to two seconds on some), so a write landing in the same granule after
  // the read would leave the recorded times unchanged and the kept bytes stale unnoticed.
  static constexpr std::time_t kSettledSeconds = 3;
  // At most this many files, each at most kMaxFileBytes; past that, one kept file makes room.
  static constexpr std::size_t kMaxFiles = 128;
  static constexpr std::size_t kMaxFileBytes = 65'536;
  // At most this many missing paths are remembered; past that, one makes room.
  static constexpr std::size_t kMaxMissing = 128;

  // What is known of `path` for sure for a request whose bytes had all arrived by `arrived`: every
  // change reported before that instant is taken in first, so that a change made before the
  // request came is never missed. One read of the system takes them in, unless a read begun after
  // `arrived` already did (requests that came together cost one read between them); the default
  // always reads. Nothing is known without a usable change watch.
  [[nodiscard]] Recollection recall(
      std::string_view path,
      std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::time_point::max());

  // Remembers that opening `path` (a plain path without symbolic links, or it is not remembered)
  // found nothing there, once the directories on its way are watched and a second look still
  // finds nothing. Does nothing without a usable change watch.
  void remember_missing(std::string_view path);

  // Whether `path` has kept bytes (which find() may still find stale).
  [[nodiscard]] bool holds(std::string_view path);

  // Whether a file with this metadata, read at `now` (seconds of the wall clock), may be kept: it
  // did not change within kSettledSeconds before.
  [[nodiscard]] static bool may_keep(const struct stat& metadata, std::time_t now) noexcept;

  // The bytes kept for `path`, if `now` (the metadata of the file just opened at that path; null
  // when it could not be opened) describes the very file and content that were kept: same device, inode, size,
  // modification and change times. A kept file that no longer matches is dropped. Safe to call
  // from any thread, as is every member.
  [[nodiscard]] std::optional<CachedFile> find(std::string_view path, const struct stat* now);

  // Keeps `bytes`, the whole content of the regular file at `path` as `metadata` described it
  // before the read (the caller checked may_keep()), unless it is too large. `fd` stays open while
  // the file is kept: it holds the path's directory entries in the kernel's cache, so that opening
  // the path again is answered from that cache. With a usable change watch, the file and the
  // directories on its way are watched and the path looked up again; if it still names the same
  // file, recall() answers for it from then on and the descriptor is closed.
  void keep(std::string_view path, const struct stat& metadata, UniqueFd fd,
            std::shared_ptr<const std::string> bytes, std::string_view content_type,
            std::shared_ptr<const SharedFields> fields = nullptr);

 private:
  struct Kept {
    UniqueFd fd;
    CachedFile file;
    bool watched = false;  // recall() answers for it
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  void take_in_changes();
  void forget_watched();
  void make_room_for_watches();

  std::mutex mutex_;
  std::unordered_map<std::string, Kept, Hash, std::equal_to<>> files_;
  std::unordered_set<std::string, Hash, std::equal_to<>> missing_;
  ChangeWatch watch_;
  std::vector<std::string> changed_;  // drain()'s output, kept to reuse its room
  // When the last read of the watch began: every change made before then has been taken in.
  std::chrono::steady_clock::time_point taken_in_{};
};

}  // namespace quorvet::server
