#pragma once
// The bytes of small static files kept between requests, so that a file asked for again costs one
// look at its metadata instead of an open, a read and a close. Pure bookkeeping: the caller does
// every file-system call and hands in what they found.

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fd.hpp"

namespace quorvet::server {

// A kept file whose metadata still matches: its bytes, shared by every answer that sends them.
struct CachedFile {
  std::shared_ptr<const std::string> bytes;
  std::string_view content_type;  // static storage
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
  // the path again is answered from that cache.
  void keep(std::string_view path, const struct stat& metadata, UniqueFd fd,
            std::shared_ptr<const std::string> bytes, std::string_view content_type);

 private:
  struct Kept {
    struct stat metadata {};
    UniqueFd fd;
    CachedFile file;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Kept, Hash, std::equal_to<>> files_;
};

}  // namespace quorvet::server
