#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "entry_samples.hpp"
#include "failing_allocator.hpp"
#include "fd.hpp"
#include "handlers.hpp"
#include "listing.hpp"
#include "model.hpp"
#include "platform/system.hpp"

namespace quorvet {
namespace {

// Entries stored out of order, two of them created at the same instant.
constexpr const char* kStoredFile = R"([
  {"id":"aaaaaaaa-0000-4000-8000-000000000000","template_type":"n","title":"a","details":null,
   "created_at":"2024-01-02T00:30:00Z"},
  {"id":"bbbbbbbb-0000-4000-8000-000000000000","template_type":"n","title":"b","details":[1,{"x":"y"}],
   "created_at":"2024-01-03T00:00:00.5Z"},
  {"id":"cccccccc-0000-4000-8000-000000000000","template_type":"n","title":"c","details":null,
   "created_at":"2024-01-02T00:30:00Z","tags":["t"]},
  {"id":"dddddddd-0000-4000-8000-000000000000","template_type":"n","title":"d","details":"z",
   "created_at":"2016-12-31T23:59:60Z"}
])";

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvet-handlers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/data.json", std::ios::binary) << kStoredFile;
    ::testing::internal::CaptureStdout();  // the save lines
  }
  void TearDown() override {
    (void)::testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(dir_);
  }

  // The listing made the long way: a copy of the list, sorted latest first, stable, encoded.
  static std::string fresh_listing(const AppState& state) {
    std::vector<Entry> copy = state.lock().value().view();
    std::stable_sort(copy.begin(), copy.end(),
                     [](const Entry& a, const Entry& b) { return a.created_at > b.created_at; });
    return encode_entries(copy);
  }

  static Entry body(std::string_view title) {
    return decode_entry(R"({"template_type":"n","title":")" + std::string(title) +
                        R"(","details":{"k":1}})")
        .value();
  }

  // The answer's body bytes, from its file when it went out as one.
  static std::string body_of(const server::Response& response) {
    if (!response.file) return std::string(response.body_text());
    std::string bytes(response.file->length(), '\0');
    EXPECT_EQ(read_at(response.file->fd(), bytes.data(), bytes.size(), response.file->offset()),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

  std::string dir_;
};

// Small listings are kept as text, large ones in a file where the system has them (written piece by
// piece as they are encoded): either way the bytes answered are those of a fresh encoding after every kind of change.
TEST_F(Handlers, ListingBytesStayThoseOfAFreshCopyAndSortAcrossEveryChange) {
  // 400 entries make one file written at once; 3000 make one written in several pieces.
  for (const std::size_t added : {std::size_t{0}, std::size_t{400}, std::size_t{3000}}) {
    SCOPED_TRACE(std::to_string(added) + " entries added");
    std::ofstream(dir_ + "/data.json", std::ios::binary | std::ios::trunc) << kStoredFile;
    AppState state = AppState::load(dir_ + "/data.json");
    ASSERT_EQ(state.lock().value().view().size(), 4u);
    for (std::size_t i = 0; i < added; ++i) {
      Entry entry = body(std::string(200, 'x'));
      entry.created_at.seconds += static_cast<std::int64_t>(i % 7);
      state.lock().value().change().push_back(std::move(entry));
    }
    const Uuid a = parse_uuid("aaaaaaaa-0000-4000-8000-000000000000").value();
    const Uuid unknown = parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0c8").value();

    std::vector<std::string> seen;
    auto check = [&](const char* after) {
      for (int twice = 0; twice < 2; ++twice) {  // made, then kept
        auto listed = list_entries(state);
        ASSERT_TRUE(listed.has_value()) << after;
        EXPECT_EQ(body_of(*listed), fresh_listing(state)) << after << (twice ? " (kept)" : " (made)");
        EXPECT_EQ(listed->file.has_value(), added > 0 && platform::kLinuxCalls) << after;
        if (listed->file) {  // an unnamed file beside the data file, whose pages may leave the cache
          EXPECT_EQ(listed->file->storage(), server::FileBody::Storage::disk) << after;
        }
        EXPECT_NE(state.lock().value().cached_listing(), nullptr) << after;
      }
      seen.push_back(body_of(*list_entries(state)));
    };

    check("load");
    ASSERT_TRUE(create_entry(state, body("new")).has_value());
    check("create");
    ASSERT_EQ(update_entry(a, state, body("changed"))->status, 200);
    check("update");
    ASSERT_EQ(update_entry(unknown, state, body("nobody"))->status, 404);
    check("update of an unknown id");
    ASSERT_EQ(delete_entry(a, state)->status, 204);
    check("delete");
    state.lock().value().change().push_back(decode_entry(kWorkedEntry).value());
    check("a change through the guard");

    // Each real change showed up in the listing.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[2], seen[3]);
    EXPECT_NE(seen[3], seen[4]);
    EXPECT_NE(seen[4], seen[5]);
  }
}

TEST_F(Handlers, KeptListingIsDroppedByAnyChangeMadeMeanwhile) {
  AppState state = AppState::load(dir_ + "/data.json");
  auto guard = state.lock();
  const auto made_at = guard->generation();
  (void)guard->change();  // a change between making the bytes and keeping them
  guard->cache_listing(made_at, ListingBytes::keep("stale"));
  EXPECT_EQ(guard->cached_listing(), nullptr);
  guard->cache_listing(guard->generation(), ListingBytes::keep("current"));
  ASSERT_NE(guard->cached_listing(), nullptr);
  EXPECT_EQ(*guard->cached_listing()->text(), "current");
  guard->change().clear();
  EXPECT_EQ(guard->cached_listing(), nullptr);
}

// Each allocation a handler makes may be the one that fails. Whichever it is, the handler answers
// (500 with a short text, or as usual when the failure hit nothing that mattered), the list is as
// before or as the change makes it, never in between, and the lock still serves.
TEST_F(Handlers, RunningOutOfMemoryAtAnyAllocationAnswersAndHarmsNothing) {
  const std::string path = dir_ + "/data.json";
  const Uuid b = parse_uuid("bbbbbbbb-0000-4000-8000-000000000000").value();
  const std::string kOutOfMemory = "Out of memory: the request could not be completed.";
  const std::string kSaveShort = "Could not save data.json: Cannot allocate memory (os error 12). "
                                 "The change is kept in memory and will be written by the next successful save.";
  struct Case {
    const char* what;
    std::function<server::HandlerResult(AppState, Entry)> run;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"list", [](AppState s, Entry) { return list_entries(std::move(s)); }, 200},
      {"create", [](AppState s, Entry e) { return create_entry(std::move(s), std::move(e)); }, 200},
      {"update", [&](AppState s, Entry e) { return update_entry(b, std::move(s), std::move(e)); }, 200},
      {"delete", [&](AppState s, Entry) { return delete_entry(b, std::move(s)); }, 204},
  };
  // A list whose entries hold every kind of value, so that a copy would have a variant to half-make.
  auto fresh = [&] {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kStoredFile;
    return AppState::load(path);
  };
  ::testing::internal::CaptureStderr();  // the failed saves' lines
  for (const Case& c : cases) {
    std::string before, after;
    {
      AppState state = fresh();
      before = fresh_listing(state);
      ASSERT_TRUE(c.run(state, body("new")).has_value()) << c.what;
      after = fresh_listing(state);
    }
    // Ids and times differ from run to run: compare the titles in listing order.
    auto same = [](const std::string& a, const std::string& b) {
      auto titles = [](const std::string& listing) {
        std::vector<std::string> out;
        const auto decoded = decode_entries(listing);
        for (const Entry& e : decoded.value()) out.push_back(e.title);
        return out;
      };
      return titles(a) == titles(b);
    };
    std::size_t failures = 0;
    for (std::size_t n = 1;; ++n) {
      AppState state = fresh();
      AppState handle = state;
      Entry entry = body("new");  // made before the failure is armed, as a request's body would be
      testing::fail_allocation(n);
      auto result = c.run(std::move(handle), std::move(entry));
      const bool failed = testing::allocation_failed();
      testing::fail_allocation(0);
      ASSERT_TRUE(result.has_value()) << c.what << ", allocation " << n << ": " << result.error().message;
      ASSERT_TRUE(state.lock().has_value()) << c.what << ", allocation " << n << ": lock poisoned";
      const std::string now = fresh_listing(state);
      EXPECT_TRUE(same(now, before) || same(now, after)) << c.what << ", allocation " << n;
      if (!failed) {
        EXPECT_EQ(result->status, c.status) << c.what;
        break;
      }
      ++failures;
      if (result->status == 500) {
        const std::string text(result->body_text());
        EXPECT_TRUE(text == kOutOfMemory || text == kSaveShort) << c.what << ", allocation " << n << ": " << text;
      } else {
        EXPECT_EQ(result->status, c.status) << c.what << ", allocation " << n;
      }
      ASSERT_LT(n, 10'000u) << c.what << ": never ran without a failure";
    }
    EXPECT_GT(failures, 0u) << c.what;
  }
  (void)::testing::internal::GetCapturedStderr();
}

TEST_F(Handlers, APoisonedLockEndsEveryHandlerWithAFatalErrorAndSavesNothing) {
  const std::string path = dir_ + "/data.json";
  AppState state = AppState::load(path);
  (void)list_entries(state);  // bytes kept from before the poisoning must not be served
  state.lock().value().poison();
  const auto before = std::filesystem::last_write_time(path);
  const Uuid a = parse_uuid("aaaaaaaa-0000-4000-8000-000000000000").value();

  std::vector<std::pair<const char*, server::HandlerResult>> results;
  results.emplace_back("list", list_entries(state));
  results.emplace_back("create", create_entry(state, body("x")));
  results.emplace_back("update", update_entry(a, state, body("x")));
  results.emplace_back("delete", delete_entry(a, state));
  for (const auto& [name, result] : results) {
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_NE(result.error().message.find("poisoned"), std::string::npos) << name;
    EXPECT_NE(std::string(result.error().file).find("handlers"), std::string::npos) << name;
  }
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// Creations and listings from several threads at once: every creation is listed and in the file
// once all have answered, and the kept listing is never stale.
TEST_F(Handlers, ConcurrentCreationsAndListingsAgree) {
  const std::string path = dir_ + "/data.json";
  AppState state = AppState::load(path);
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto created = create_entry(state, body("t" + std::to_string(t)));
        EXPECT_TRUE(created.has_value() && created->status == 200);
        auto listed = list_entries(state);
        ASSERT_TRUE(listed.has_value());
        // This thread's creations so far are all in any later listing.
        const std::string text(listed->body_text());
        std::size_t mine = 0;
        for (std::size_t at = 0; (at = text.find("\"t" + std::to_string(t) + "\"", at)) != std::string::npos; ++at)
          ++mine;
        EXPECT_GE(mine, static_cast<std::size_t>(i + 1));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list_entries(state)->body_text(), fresh_listing(state));
  EXPECT_EQ(AppState::load(path).lock().value().view().size(), 4u + kThreads * kEach);
}

}  // namespace
}  // namespace quorvet
