#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "entry.hpp"
#include "entry_samples.hpp"
#include "listing.hpp"
#include "platform/system.hpp"
#include "temp_dir.hpp"

namespace quorvet {
namespace {

std::vector<Entry> sample_entries(std::size_t count) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    Entry entry = decode_entry(kWorkedEntry).value();
    entry.title = std::string(200, static_cast<char>('a' + i % 26));
    entry.created_at.seconds += static_cast<std::int64_t>(i % 7);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A large listing goes into an unnamed file in the directory it is given, or into a memory file
// when that directory cannot hold one, or stays in memory where the system has neither; wherever it
// lands, its bytes are those of encode_listing(). 400 entries fill one piece, 3000 several.
TEST(ListingBytes, LargeListingsLandInTheBestPlaceAvailableWithTheSameBytes) {
  using Place = ListingBytes::Place;
  TempDir dir("listing");
  struct Case {
    const char* name;
    std::string directory;
    Place linux_place;
  };
  const Case cases[] = {
      {"a writable directory", dir.path(), Place::disk_file},
      {"a missing directory", dir.path() + "/missing", Place::memory_file},
      {"no directory", "", Place::memory_file},
  };
  for (const std::size_t count : {std::size_t{400}, std::size_t{3000}}) {
    const std::vector<Entry> entries = sample_entries(count);
    const std::string fresh = encode_listing(entries);
    ASSERT_GE(fresh.size(), kListingFileMinBytes);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " entries");
      const auto kept = ListingBytes::encode(entries, c.directory);
      EXPECT_EQ(kept->place(), platform::kLinuxCalls ? c.linux_place : Place::text);
      EXPECT_EQ(kept->size(), fresh.size());
      EXPECT_EQ(kept->copy().value(), fresh);
      EXPECT_EQ(kept->text() != nullptr, kept->place() == Place::text);
      if (kept->place() == Place::memory_file) {  // sealed: nothing can change what answers send
        EXPECT_EQ(::pwrite(kept->file(), "x", 1, 0), -1);
      }
    }
    // The unnamed file left no name behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(ListingBytes, SmallListingsStayInMemory) {
  TempDir dir("listing");
  const std::vector<Entry> entries = sample_entries(3);
  const auto kept = ListingBytes::encode(entries, dir.path());
  EXPECT_EQ(kept->place(), ListingBytes::Place::text);
  ASSERT_NE(kept->text(), nullptr);
  EXPECT_EQ(*kept->text(), encode_listing(entries));
  EXPECT_EQ(kept->file(), -1);
}

}  // namespace
}  // namespace quorvet
