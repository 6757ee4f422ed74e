#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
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

// The listing made the long way: a copy of the list, sorted latest first and stable, written as
// the writer writes a list.
std::string listing_the_long_way(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
  return encode_entries(entries);
}

// The order of the listing for lists of every shape of creation times: near together or ages
// apart, in creation order, reversed, shuffled, with many equal instants and leap seconds. The
// titles tell equal instants apart.
TEST(EncodeListing, ListsLatestFirstAndKeepsListOrderAmongEqualInstants) {
  constexpr std::int64_t kBase = 1'735'689'600;  // 2025-01-01T00:00:00Z
  constexpr std::int64_t kFarPast = -8'210'298'412'800;  // some 260,000 years before 1970
  struct Case {
    const char* name;
    std::vector<time::Instant> (*instants)(std::size_t count);
  };
  const Case cases[] = {
      {"in creation order, a minute apart",
       [](std::size_t n) {
         std::vector<time::Instant> at;
         for (std::size_t i = 0; i < n; ++i) at.push_back({kBase + static_cast<std::int64_t>(i) * 60, 0});
         return at;
       }},
      {"latest first",
       [](std::size_t n) {
         std::vector<time::Instant> at;
         for (std::size_t i = 0; i < n; ++i) at.push_back({kBase - static_cast<std::int64_t>(i), 0});
         return at;
       }},
      {"all at one instant",
       [](std::size_t n) { return std::vector<time::Instant>(n, time::Instant{kBase, 500'000'000}); }},
      {"shuffled, few distinct instants, leap seconds",
       [](std::size_t n) {
         std::mt19937 rng(7);
         std::vector<time::Instant> at;
         for (std::size_t i = 0; i < n; ++i) {
           const std::uint32_t nanos = rng() % 4 * 400'000'000;  // 1.2 s: a leap second
           at.push_back({kBase + static_cast<std::int64_t>(rng() % 3) * 86'400 - 1, nanos});
         }
         return at;
       }},
      {"shuffled over three centuries, before and after 1970",
       [](std::size_t n) {
         std::mt19937_64 rng(11);
         std::vector<time::Instant> at;
         for (std::size_t i = 0; i < n; ++i)
           at.push_back({static_cast<std::int64_t>(rng() % 9'000'000'000) - 4'000'000'000,
                         static_cast<std::uint32_t>(rng() % 1'000'000'000)});
         return at;
       }},
      {"years apart by hundreds of thousands",
       [](std::size_t n) {
         std::mt19937_64 rng(13);
         std::vector<time::Instant> at;
         for (std::size_t i = 0; i < n; ++i)
           at.push_back({i % 2 == 0 ? kFarPast + static_cast<std::int64_t>(rng() % 5) : kBase + static_cast<std::int64_t>(rng() % 5),
                         static_cast<std::uint32_t>(rng() % 3)});
         return at;
       }},
  };
  const Entry sample = decode_entry(kWorkedEntry).value();
  for (const Case& c : cases) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{700}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " entries");
      std::vector<Entry> entries;
      for (const time::Instant at : c.instants(count)) {
        Entry entry = sample;
        entry.title = "entry " + std::to_string(entries.size());
        entry.created_at = at;
        entries.push_back(std::move(entry));
      }
      EXPECT_EQ(encode_listing(entries), listing_the_long_way(entries));
    }
  }
  EXPECT_EQ(encode_listing({}), "[]");
}

// Each member written as the writer writes it, whatever its texts hold: escapes at every place
// around the sixteen-byte steps, non-ASCII, empty texts, absent and present optionals.
TEST(EncodeListing, WritesEachEntryAsTheWriterDoes) {
  const Entry sample = decode_entry(kWorkedEntry).value();
  std::vector<Entry> entries;
  const std::string pieces[] = {"", "\"", "\\", "\n", std::string(1, '\x01'), "\x1f", "\x7f", "caf\xC3\xA9", "/"};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const std::string& piece : pieces) {
      Entry entry = sample;
      entry.title = std::string(length, 'a') + piece + std::string(40 - length, 'b');
      entry.description = piece + std::string(length, 'c');
      entry.tags = {std::string(length, 'd') + piece, ""};
      entry.status = piece;
      entry.template_type = std::string(length, 'e');
      if (length % 2 == 0) {
        entry.frequency = piece;
        // A leap second: the last second of a day, counted past its end.
        entry.event_date = time::Instant{static_cast<std::int64_t>(length) * 86'400 + 86'399, 1'000'000'000};
        entry.updated_at = time::Instant{-62'167'219'200 - static_cast<std::int64_t>(length), 120'000};
      } else {
        entry.frequency.reset();
        entry.event_date.reset();
        entry.updated_at = time::Instant{253'402'300'800, static_cast<std::uint32_t>(length)};
      }
      entry.created_at = time::Instant{static_cast<std::int64_t>(length), 0};
      entries.push_back(std::move(entry));
    }
  }
  EXPECT_EQ(encode_listing(entries), listing_the_long_way(entries));
  for (const Entry& entry : entries) {
    std::string appended = "x";
    append_entry(appended, entry);
    ASSERT_EQ(appended, "x" + encode_entry(entry)) << entry.title;
  }
}

// Entries are written into room for their longest possible text (every byte escaped); a listing
// kept in memory keeps only its text.
TEST(ListingBytes, AListingKeptInMemoryHoldsNoMoreThanItsText) {
  TempDir dir("listing");
  std::vector<Entry> entries = sample_entries(1);
  entries[0].description = std::string(30'000, 'x');
  const auto kept = ListingBytes::encode(entries, dir.path());
  ASSERT_NE(kept->text(), nullptr);
  EXPECT_EQ(*kept->text(), encode_listing(entries));
  EXPECT_LE(kept->text()->capacity(), kept->size() + kept->size() / 4);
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
