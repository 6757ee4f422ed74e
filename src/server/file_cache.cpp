#include "server/file_cache.hpp"

#include <cstdint>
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
  if (now == nullptr || !S_ISREG(now->st_mode) || !same_content(it->second.metadata, *now)) {
    files_.erase(it);
    return std::nullopt;
  }
  return it->second.file;
}

void FileCache::keep(std::string_view path, const struct stat& metadata, UniqueFd fd,
                     std::shared_ptr<const std::string> bytes, std::string_view content_type) {
  if (!S_ISREG(metadata.st_mode) || bytes->size() > kMaxFileBytes ||
      static_cast<std::uint64_t>(metadata.st_size) != bytes->size())
    return;
  std::lock_guard lock(mutex_);
  if (files_.size() >= kMaxFiles && !files_.contains(path)) files_.erase(files_.begin());
  Kept& kept = files_[std::string(path)];
  kept.metadata = metadata;
  kept.fd = std::move(fd);
  kept.file = CachedFile{std::move(bytes), content_type};
}

}  // namespace quorvet::server
