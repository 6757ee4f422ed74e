#include "handlers.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvet {
namespace {

using server::Fatal;
using server::HandlerResult;
using server::Response;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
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
HandlerResult answer_after_save(const AppState& state, Response success, unsigned line) {
  auto saved = state.save();
  if (saved) return success;
  if (saved.error().poisoned) return poisoned(line);
  std::string text(kSaveFailedPrefix);
  text.append(saved.error().reason).append(kSaveFailedSuffix);
  return Response(500, std::string(kPlainText), std::move(text));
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

HandlerResult list_entries(AppState state) {
  std::vector<Entry> sorted;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    sorted = guard->entries();
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
      return a.created_at > b.created_at;
    });
  }
  return json_response(sorted);
}

HandlerResult create_entry(AppState state, Entry entry) {
  if (entry.id.is_nil()) {
    auto fresh = new_uuid_v4();
    if (!fresh) return std::unexpected(Fatal{std::move(fresh.error()), __FILE__, __LINE__});
    entry.id = *fresh;
  }
  auto now = chrono::utc_now();
  if (!now) return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
  entry.created_at = *now;
  entry.status = default_status();
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    guard->entries().push_back(entry);
  }
  return answer_after_save(state, json_response(entry), __LINE__);
}

HandlerResult update_entry(Uuid id, AppState state, Entry body) {
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    auto& entries = guard->entries();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.id == id; });
    if (found == entries.end()) return status_response(404);
    found->title = std::move(body.title);
    found->description = std::move(body.description);
    found->tags = std::move(body.tags);
    found->frequency = std::move(body.frequency);
    found->details = std::move(body.details);
    found->event_date = body.event_date;
    auto now = chrono::utc_now();
    if (!now) {
      // The six fields are already replaced; a change left half made must not go on being served.
      guard->poison();
      return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
    }
    found->updated_at = *now;
  }
  return answer_after_save(state, status_response(200), __LINE__);
}

HandlerResult delete_entry(Uuid id, AppState state) {
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    std::erase_if(guard->entries(), [&](const Entry& e) { return e.id == id; });
  }
  return answer_after_save(state, status_response(204), __LINE__);
}

}  // namespace quorvet
