#include "server/file_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvet::server {
namespace {

constexpr std::time_t kNow = 1'700'000'000;

struct stat regular_file(std::size_t size) {
  struct stat metadata {};
  metadata.st_mode = S_IFREG | 0644;
  metadata.st_dev = 7;
  metadata.st_ino = 42;
  metadata.st_size = static_cast<off_t>(size);
  metadata.st_mtim = {kNow - 100, 5};
  metadata.st_ctim = {kNow - 50, 6};
  return metadata;
}

TEST(FileCacheTest, KeepsOnlyFilesSettledForSomeSeconds) {
  struct stat metadata = regular_file(3);
  EXPECT_TRUE(FileCache::may_keep(metadata, kNow));
  metadata.st_ctim.tv_sec = kNow - FileCache::kSettledSeconds;
  EXPECT_TRUE(FileCache::may_keep(metadata, kNow));
  metadata.st_ctim.tv_sec = kNow - FileCache::kSettledSeconds + 1;
  EXPECT_FALSE(FileCache::may_keep(metadata, kNow));
  metadata = regular_file(3);
  metadata.st_mtim.tv_sec = kNow;
  EXPECT_FALSE(FileCache::may_keep(metadata, kNow));
}

// Any difference in what identifies the file or its content, or a path that is gone, drops it.
TEST(FileCacheTest, FindsOnlyTheSameUnchangedFile) {
  const auto bytes = std::make_shared<const std::string>("abc");
  const auto changes = {
      +[](struct stat& m) { m.st_dev = 8; },          +[](struct stat& m) { m.st_ino = 43; },
      +[](struct stat& m) { m.st_size = 4; },         +[](struct stat& m) { m.st_mtim.tv_nsec = 1; },
      +[](struct stat& m) { m.st_ctim.tv_sec += 1; }, +[](struct stat& m) { m.st_mode = S_IFDIR | 0755; },
  };
  for (auto change : changes) {
    FileCache cache;
    cache.keep("/s/a.css", regular_file(3), UniqueFd(), bytes, "text/css");
    ASSERT_TRUE(cache.holds("/s/a.css"));
    const struct stat same = regular_file(3);
    auto found = cache.find("/s/a.css", &same);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bytes, bytes);
    EXPECT_EQ(found->content_type, "text/css");
    struct stat changed = regular_file(3);
    change(changed);
    EXPECT_FALSE(cache.find("/s/a.css", &changed));
    EXPECT_FALSE(cache.holds("/s/a.css"));
  }
  FileCache cache;
  cache.keep("/s/a.css", regular_file(3), UniqueFd(), bytes, "text/css");
  EXPECT_FALSE(cache.find("/s/a.css", nullptr));
  EXPECT_FALSE(cache.holds("/s/a.css"));
  EXPECT_FALSE(cache.holds("/s/b.css"));
}

TEST(FileCacheTest, RefusesLargeOrMismatchedBytesAndStaysBounded) {
  FileCache cache;
  const std::string large(FileCache::kMaxFileBytes + 1, 'x');
  cache.keep("/large", regular_file(large.size()), UniqueFd(),
             std::make_shared<const std::string>(large), "");
  EXPECT_FALSE(cache.holds("/large"));
  cache.keep("/short", regular_file(5), UniqueFd(), std::make_shared<const std::string>("abc"), "");
  EXPECT_FALSE(cache.holds("/short"));

  const auto bytes = std::make_shared<const std::string>("abc");
  for (std::size_t i = 0; i <= FileCache::kMaxFiles; ++i)
    cache.keep("/f" + std::to_string(i), regular_file(3), UniqueFd(), bytes, "");
  std::size_t held = 0;
  for (std::size_t i = 0; i <= FileCache::kMaxFiles; ++i) held += cache.holds("/f" + std::to_string(i));
  EXPECT_EQ(held, FileCache::kMaxFiles);
  EXPECT_TRUE(cache.holds("/f" + std::to_string(FileCache::kMaxFiles)));
}

}  // namespace
}  // namespace quorvet::server
