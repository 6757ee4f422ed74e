#include "handlers.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvet {
namespace {

using server::Fatal;
using server::HandlerResult;
using server::Response;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPoisoned =
    "the entry list's lock is poisoned: an earlier request failed while holding it";
constexpr std::string_view kSaveFailedPrefix = "Could not save data.json: ";
constexpr std::string_view kSaveFailedSuffix =
    ". The change is kept in memory and will be written by the next successful save.";

// The response buffer starts small and grows by the string's own policy.
constexpr std::size_t kInitialResponseCapacity = 128;

std::unexpected<Fatal> poisoned(unsigned line) {
  return std::unexpected(Fatal{std::string(kPoisoned), __FILE__, line});
}

// The outcome of a change's save decides its answer: the change is in memory either way, but the
// client must not be told it reached the disk when it did not.
// `change` is the list's generation just after the change, which the save must make durable.
HandlerResult answer_after_save(const AppState& state, std::uint64_t change, Response success,
                                unsigned line) {
  auto saved = state.save_change(change);
  if (saved) return success;
  if (saved.error().poisoned) return poisoned(line);
  std::string text(kSaveFailedPrefix);
  text.append(saved.error().reason).append(kSaveFailedSuffix);
  return Response(500, std::string(server::kPlainText), std::move(text));
}

}  // namespace

Response json_response(const Entry& entry) {
  std::string body;
  body.reserve(kInitialResponseCapacity);
  json::Writer writer(body, json::Layout::compact);
  write_entry(writer, entry);
  return Response(200, std::string(kJson), std::move(body));
}

Response json_response(std::span<const Entry> entries) {
  std::string body;
  body.reserve(kInitialResponseCapacity);
  json::Writer writer(body, json::Layout::compact);
  write_entries(writer, entries);
  return Response(200, std::string(kJson), std::move(body));
}

Response status_response(std::uint16_t status) { return Response(status); }

// Listing copies and sorts the list under the lock and encodes the copy after releasing it. The
// bytes are kept with the store, tagged with the list's change count, so that later listings of
// an unchanged list answer with them without copying, sorting or encoding again.
HandlerResult list_entries(AppState state) {
  std::shared_ptr<const std::string> cached;
  std::vector<Entry> sorted;
  std::uint64_t generation = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    cached = guard->cached_listing();
    if (!cached) {
      generation = guard->generation();
      sorted = guard->view();
      std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.created_at > b.created_at;
      });
    }
  }
  if (cached) return Response(200, std::string(kJson), std::move(cached));
  auto text = std::make_shared<const std::string>(std::move(json_response(sorted).body));
  // A lock poisoned meanwhile changes nothing for this answer; the bytes are just not kept.
  if (auto guard = state.lock()) guard->cache_listing(generation, text);
  return Response(200, std::string(kJson), std::move(text));
}

HandlerResult create_entry(AppState state, Entry entry) {
  if (entry.id.is_nil()) {
    auto fresh = new_uuid_v4();
    if (!fresh) return std::unexpected(Fatal{std::move(fresh.error()), __FILE__, __LINE__});
    entry.id = *fresh;
  }
  auto now = time::utc_now();
  if (!now) return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
  entry.created_at = *now;
  entry.status = default_status();
  std::uint64_t change = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    guard->change().push_back(entry);
    change = guard->generation();
  }
  return answer_after_save(state, change, json_response(entry), __LINE__);
}

HandlerResult update_entry(Uuid id, AppState state, Entry body) {
  std::uint64_t change = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    auto& entries = guard->change();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.id == id; });
    if (found == entries.end()) return status_response(404);
    found->title = std::move(body.title);
    found->description = std::move(body.description);
    found->tags = std::move(body.tags);
    found->frequency = std::move(body.frequency);
    found->details = std::move(body.details);
    found->event_date = body.event_date;
    auto now = time::utc_now();
    if (!now) {
      // The six fields are already replaced; a change left half made must not go on being served.
      guard->poison();
      return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
    }
    found->updated_at = *now;
    change = guard->generation();
  }
  return answer_after_save(state, change, status_response(200), __LINE__);
}

HandlerResult delete_entry(Uuid id, AppState state) {
  std::uint64_t change = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    std::erase_if(guard->change(), [&](const Entry& e) { return e.id == id; });
    change = guard->generation();
  }
  return answer_after_save(state, change, status_response(204), __LINE__);
}

}  // namespace quorvet
