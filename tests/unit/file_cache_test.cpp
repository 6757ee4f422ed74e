/*
 * Exercises the file cache along its two ways of answering: find(), which compares metadata the
 * caller supplies, and recall(), which relies on a watch over real directories. The first tests
 * invent their metadata and need no disk. The fixture builds a small tree, keeps files or
 * remembers missing paths in a cache, changes the tree and asks again. Between them stand the
 * rules for what may be kept, how much, and which paths count as lying beneath a place.
 */
#include "server/file_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "temp_dir.hpp"

namespace quorvet::server {
namespace {

// A fixed present, so that the age tests do not depend on the real clock.
constexpr std::time_t kNow = 1'700'000'000;

// The baseline that tests alter one field at a time. Its times lie 100 and 50 seconds before kNow,
// old enough to count as settled.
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
  // The bound is inclusive: a change exactly kSettledSeconds old is accepted, and one a second
  // younger is refused.
  metadata.st_ctim.tv_sec = kNow - FileCache::kSettledSeconds;
  EXPECT_TRUE(FileCache::may_keep(metadata, kNow));
  metadata.st_ctim.tv_sec = kNow - FileCache::kSettledSeconds + 1;
  EXPECT_FALSE(FileCache::may_keep(metadata, kNow));
  // Starting again from the baseline makes the change time old, so the refusal below can come from
  // the modification time alone.
  metadata = regular_file(3);
  metadata.st_mtim.tv_sec = kNow;
  EXPECT_FALSE(FileCache::may_keep(metadata, kNow));
}

// Any difference in what identifies the file or its content, or a path that is gone, drops it.
TEST(FileCacheTest, FindsOnlyTheSameUnchangedFile) {
  const auto bytes = std::make_shared<const std::string>("abc");
  // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
  // its own type and the list could not be deduced.
  const auto changes = {
      +[](struct stat& m) { m.st_dev = 8; },          +[](struct stat& m) { m.st_ino = 43; },
      +[](struct stat& m) { m.st_size = 4; },         +[](struct stat& m) { m.st_mtim.tv_nsec = 1; },
      +[](struct stat& m) { m.st_ctim.tv_sec += 1; }, +[](struct stat& m) { m.st_mode = S_IFDIR | 0755; },
  };
  for (auto change : changes) {
    // A failed find() drops the entry, so each change needs a cache of its own.
    FileCache cache;
    cache.keep("/s/a.css", regular_file(3), UniqueFd(), bytes, "text/css");
    ASSERT_TRUE(cache.holds("/s/a.css"));
    // Finding the entry with equal metadata first proves that the later miss comes from the change
    // and not from a failed keep().
    const struct stat same = regular_file(3);
    auto found = cache.find("/s/a.css", &same);
    ASSERT_TRUE(found);
    // Comparing shared pointers compares addresses: the cache must hand back the very string it
    // was given, not an equal copy.
    EXPECT_EQ(found->bytes, bytes);
    EXPECT_EQ(found->content_type, "text/css");
    struct stat changed = regular_file(3);
    change(changed);
    EXPECT_FALSE(cache.find("/s/a.css", &changed));
    // The mismatch must also remove the entry, which holds() shows without supplying any metadata.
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
  // One byte over the limit, with metadata that agrees on the size, so that the limit is the sole
  // ground for refusal.
  const std::string large(FileCache::kMaxFileBytes + 1, 'x');
  cache.keep("/large", regular_file(large.size()), UniqueFd(),
             std::make_shared<const std::string>(large), "");
  EXPECT_FALSE(cache.holds("/large"));
  // The metadata says 5 bytes but 3 are supplied, as when a file changes size while it is being
  // read.
  cache.keep("/short", regular_file(5), UniqueFd(), std::make_shared<const std::string>("abc"), "");
  EXPECT_FALSE(cache.holds("/short"));

  const auto bytes = std::make_shared<const std::string>("abc");
  // The inclusive bound offers kMaxFiles + 1 distinct paths, one more than may stay.
  for (std::size_t i = 0; i <= FileCache::kMaxFiles; ++i)
    cache.keep("/f" + std::to_string(i), regular_file(3), UniqueFd(), bytes, "");
  std::size_t held = 0;
  for (std::size_t i = 0; i <= FileCache::kMaxFiles; ++i) held += cache.holds("/f" + std::to_string(i));
  // One entry had to go to make room. Which one is left open, except that the newest must be
  // present.
  EXPECT_EQ(held, FileCache::kMaxFiles);
  EXPECT_TRUE(cache.holds("/f" + std::to_string(FileCache::kMaxFiles)));
}

TEST(ChangeWatchTest, PlacesHoldWhatLiesBeneathThem) {
  EXPECT_TRUE(is_at_or_below("static/a.css", "static"));
  EXPECT_TRUE(is_at_or_below("static", "static"));
  // A shared prefix is not enough: the match has to end at a slash or at the end of the path.
  EXPECT_FALSE(is_at_or_below("static2/a.css", "static"));
  EXPECT_FALSE(is_at_or_below("stat", "static"));
  // The empty place stands for the top of relative paths, so it holds "static/a.css" but not a
  // path starting with a slash.
  EXPECT_TRUE(is_at_or_below("static/a.css", ""));
  EXPECT_FALSE(is_at_or_below("/s/a.css", ""));
  // The root already ends in its slash, so no further one can be demanded after it.
  EXPECT_TRUE(is_at_or_below("/s/a.css", "/"));
  EXPECT_TRUE(is_at_or_below("/s/a.css", "/s"));
  EXPECT_FALSE(is_at_or_below("/sa.css", "/s"));
}

// A real directory: a file kept through the watch, and missing paths remembered, each answered by
// recall() until a change on its way; then recall() knows nothing and the caller looks again.
class WatchedCacheTest : public testing::Test {
 protected:
  // Also called directly by a test that rebuilds the tree between rounds, so it has to work when
  // run more than once.
  void SetUp() override {
    if (!platform::kLinuxCalls) GTEST_SKIP() << "no change watch in this build";
    std::filesystem::create_directories(root_ + "/sub");
    put("sub/a.css", "abc");
  }

  void put(const std::string& relative, std::string_view content) const {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the next step. An existing file is truncated and rewritten in place.
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }

  // Reads the file at `path` and keeps it, as the static files do.
  void keep(FileCache& cache, const std::string& path) const {
    // Metadata and bytes both come from this one descriptor, so they describe the same file even
    // if the path is renamed meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    struct stat metadata {};
    ASSERT_EQ(::fstat(fd.get(), &metadata), 0);
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(metadata.st_size), '\0');
    ASSERT_EQ(::pread(fd.get(), bytes->data(), bytes->size(), 0), metadata.st_size);
    // The descriptor moves to the cache along with the bytes. An ASSERT that fails above returns
    // from this helper alone, and the calling test carries on.
    cache.keep(path, metadata, std::move(fd), std::move(bytes), "text/css");
  }

  static Recollection::Kind kind(FileCache& cache, const std::string& path) {
    return cache.recall(path).kind;
  }

  // Must be declared before root_, whose initializer reads its path.
  TempDir dir_{"file-cache"};
  std::string root_ = dir_.path() + "/static";
};

TEST_F(WatchedCacheTest, AKeptFileIsRecalledUntilAChangeOnItsWay) {
  const std::string file = root_ + "/sub/a.css";
  using Kind = Recollection::Kind;
  // Some changes touch the file, others just the way to it. "replaced" renames a second file over
  // the path, so the name is never absent; the directory renames leave the file itself as it was.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"written", [&] { put("sub/a.css", "abd"); }},
      {"chmod", [&] { std::filesystem::permissions(file, std::filesystem::perms::owner_read); }},
      {"renamed away", [&] { std::filesystem::rename(file, root_ + "/sub/b.css"); }},
      {"replaced", [&] { put("sub/c.css", "xyz"); std::filesystem::rename(root_ + "/sub/c.css", file); }},
      {"directory renamed", [&] { std::filesystem::rename(root_ + "/sub", root_ + "/sub2"); }},
      {"root renamed", [&] { std::filesystem::rename(root_, root_ + "2"); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Clears what the previous round left, including the renamed root, which lies beside root_ and
    // not inside it. Removing a path that does not exist is no error.
    std::filesystem::remove_all(root_);
    std::filesystem::remove_all(root_ + "2");
    SetUp();
    FileCache cache;
    EXPECT_EQ(kind(cache, file), Kind::unknown);
    keep(cache, file);
    const Recollection kept = cache.recall(file);
    ASSERT_EQ(kept.kind, Kind::file);
    EXPECT_EQ(*kept.file.bytes, "abc");
    EXPECT_EQ(kept.file.content_type, "text/css");
    // Asking again shows that recall() does not use up the entry.
    EXPECT_EQ(kind(cache, file), Kind::file);
    change();
    // The answer is unknown even where the file is now gone: a change withdraws what was known and
    // does not replace it with a new finding.
    EXPECT_EQ(kind(cache, file), Kind::unknown);
  }
}

// Requests that arrived together share one look at the watch: a change after that look may be
// missed by them, never by a request that arrived after the change.
TEST_F(WatchedCacheTest, OneLookAtTheWatchServesTheRequestsThatArrivedBeforeIt) {
  using Kind = Recollection::Kind;
  using Clock = std::chrono::steady_clock;
  const std::string file = root_ + "/sub/a.css";
  FileCache cache;
  keep(cache, file);
  // Taken before the first recall(), so the look made there is later than this time and can serve
  // further requests that carry it.
  const Clock::time_point together = Clock::now();
  ASSERT_EQ(cache.recall(file, together).kind, Kind::file);
  put("sub/a.css", "abd");
  // The file has already changed, but the earlier look still covers this arrival time, so the old
  // answer stands.
  EXPECT_EQ(cache.recall(file, together).kind, Kind::file);
  // This arrival is later than the look, which forces a new one, and that one sees the write.
  EXPECT_EQ(cache.recall(file, Clock::now()).kind, Kind::unknown);
}

TEST_F(WatchedCacheTest, AMissingPathIsRecalledUntilANameAppearsOnItsWay) {
  using Kind = Recollection::Kind;
  FileCache cache;
  // Three ways to be missing: an absent name in an existing directory, an absent directory on the
  // way, and a regular file where a directory would be needed.
  const std::vector<std::string> missing = {
      root_ + "/none.css", root_ + "/new/deep.css", root_ + "/sub/a.css/below"};
  // As in the server, the path was first looked up in full (by an answer that could wait), which
  // leaves the lookup's result in the kernel's cache.
  const auto remember = [&](const std::string& path) {
    (void)::access(path.c_str(), F_OK);
    cache.remember_missing(path);
  };
  for (const auto& path : missing) {
    remember(path);
    EXPECT_EQ(kind(cache, path), Kind::missing) << path;
  }
  // Changes beside them leave them be.
  put("other.css", "x");
  put("sub/other.css", "x");
  for (const auto& path : missing) EXPECT_EQ(kind(cache, path), Kind::missing) << path;

  put("none.css", "x");
  EXPECT_EQ(kind(cache, missing[0]), Kind::unknown);
  // deep.css still does not exist, but its first absent component now does, and that is enough to
  // withdraw the answer.
  std::filesystem::create_directory(root_ + "/new");
  EXPECT_EQ(kind(cache, missing[1]), Kind::unknown);
  // Here a removal counts: the path was missing because a.css was a file, and that reason is gone.
  std::filesystem::remove(root_ + "/sub/a.css");
  EXPECT_EQ(kind(cache, missing[2]), Kind::unknown);

  // A path that exists, or one through a symbolic link, is never remembered as missing.
  remember(root_ + "/sub/other.css");
  EXPECT_EQ(kind(cache, root_ + "/sub/other.css"), Kind::unknown);
  std::filesystem::create_directory_symlink(root_ + "/sub", root_ + "/link");
  remember(root_ + "/link/nothing.css");
  EXPECT_EQ(kind(cache, root_ + "/link/nothing.css"), Kind::unknown);
}

TEST_F(WatchedCacheTest, AFileReachedThroughALinkIsOnlyCheckedByItsMetadata) {
  std::filesystem::create_directory_symlink(root_ + "/sub", root_ + "/link");
  FileCache cache;
  keep(cache, root_ + "/link/a.css");
  // recall() will not vouch for a path through a link, yet the entry stays held, so find() can
  // still answer from fresh metadata.
  EXPECT_EQ(kind(cache, root_ + "/link/a.css"), Recollection::Kind::unknown);
  EXPECT_TRUE(cache.holds(root_ + "/link/a.css"));
}

}  // namespace
}  // namespace quorvet::server
