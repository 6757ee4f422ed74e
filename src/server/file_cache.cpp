#include "server/file_cache.hpp"

#include <cstdint>
#include <iterator>
#include <utility>

namespace quorvet::server {
namespace {

bool same_time(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_content(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

}  // namespace

bool FileCache::holds(std::string_view path) {
  std::lock_guard lock(mutex_);
  return files_.find(path) != files_.end();
}

bool FileCache::may_keep(const struct stat& metadata, std::time_t now) noexcept {
  return metadata.st_mtim.tv_sec <= now - kSettledSeconds &&
         metadata.st_ctim.tv_sec <= now - kSettledSeconds;
}

std::optional<CachedFile> FileCache::find(std::string_view path, const struct stat* now) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  if (now == nullptr || !S_ISREG(now->st_mode) ||
      !same_content(it->second.file.metadata, *now)) {
    files_.erase(it);
    return std::nullopt;
  }
  return it->second.file;
}

Recollection FileCache::recall(std::string_view path,
                              std::chrono::steady_clock::time_point arrived) {
  std::lock_guard lock(mutex_);
  if (!watch_.usable()) return {};
  // A read begun after the request's bytes were all there has seen every change made before they
  // came; strictly after, since two instants of the clock may be equal.
  if (!(arrived < taken_in_)) {
    taken_in_ = std::chrono::steady_clock::now();
    take_in_changes();
  }
  if (const auto it = files_.find(path); it != files_.end() && it->second.watched)
    return {Recollection::Kind::file, it->second.file};
  if (missing_.find(path) != missing_.end()) return {Recollection::Kind::missing, {}};
  return {};
}

void FileCache::remember_missing(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (!watch_.usable()) return;
  make_room_for_watches();
  if (missing_.size() >= kMaxMissing) missing_.erase(missing_.begin());
  if (watch_.watch_missing(path)) missing_.emplace(path);
}

// Drops whatever a reported change may have touched.
void FileCache::take_in_changes() {
  changed_.clear();
  if (watch_.drain(changed_) == ChangeWatch::Drained::everything) {
    forget_watched();
    return;
  }
  for (const auto& place : changed_) {
    std::erase_if(files_, [&](const auto& kept) {
      return kept.second.watched && is_at_or_below(kept.first, place);
    });
    std::erase_if(missing_, [&](const std::string& path) { return is_at_or_below(path, place); });
  }
}

// Drops everything that rests on the watch.
void FileCache::forget_watched() {
  std::erase_if(files_, [](const auto& kept) { return kept.second.watched; });
  missing_.clear();
}

// Watches pile up (files no longer kept leave theirs); past the bound all go, and with them
// everything that rested on them.
void FileCache::make_room_for_watches() {
  if (watch_.watches() < ChangeWatch::kMaxWatches) return;
  watch_.reset();
  forget_watched();
}

void FileCache::keep(std::string_view path, const struct stat& metadata, UniqueFd fd,
                     std::shared_ptr<const std::string> bytes, std::string_view content_type,
                     std::shared_ptr<const SharedFields> fields) {
  if (!S_ISREG(metadata.st_mode) || bytes->size() > kMaxFileBytes ||
      static_cast<std::uint64_t>(metadata.st_size) != bytes->size())
    return;
  std::lock_guard lock(mutex_);
  if (files_.size() >= kMaxFiles && !files_.contains(path)) files_.erase(files_.begin());
  Kept& kept = files_[std::string(path)];
  kept.fd = std::move(fd);
  kept.file = CachedFile{std::move(bytes), content_type, std::move(fields), metadata};
  kept.watched = false;
  if (!watch_.usable() || !kept.fd) return;
  make_room_for_watches();
  // The file was settled when read (may_keep), so a change since would show in its times: the
  // path naming the same unchanged file once the watches are in place means no change was missed.
  const auto now = watch_.watch_file(path, kept.fd.get());
  if (now && S_ISREG(now->st_mode) && same_content(metadata, *now)) {
    kept.watched = true;
    kept.fd.reset();
  }
}

}  // namespace quorvet::server
