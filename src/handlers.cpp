#include "handlers.hpp"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "listing.hpp"
#include "os_error.hpp"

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

Response out_of_memory() { return Response(500, std::string(server::kPlainText), std::string(server::kOutOfMemoryText)); }

// Runs a handler's work, answering 500 when memory runs out. Work done under the list lock
// catches that itself, inside the guard's scope: an exception leaving the guard poisons the lock,
// and the list is not harmed by a failed allocation (nothing is copied into it half-way).
template <class Work>
HandlerResult unless_out_of_memory(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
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

// The work of update_entry: nothing in it allocates under the lock.
HandlerResult replace_fields(Uuid id, const AppState& state, Entry& body) {
  std::uint64_t change = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    auto& entries = guard->change();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.id == id; });
    if (found == entries.end()) return status_response(404);
    // Swapped rather than moved, so that the body holds the old values should the change have to
    // be taken back.
    const auto swap_fields = [&] {
      using std::swap;
      swap(found->title, body.title);
      swap(found->description, body.description);
      swap(found->tags, body.tags);
      swap(found->frequency, body.frequency);
      swap(found->details, body.details);
      swap(found->event_date, body.event_date);
    };
    swap_fields();
    auto now = time::utc_now();
    if (!now) {
      // Without a time the change cannot be stamped: it is taken back whole, and the request ends
      // as a create does without a clock. The list stays as it was and open to every request.
      swap_fields();
      return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
    }
    found->updated_at = *now;
    change = guard->generation();
  }
  return answer_after_save(state, change, status_response(200), __LINE__);
}

HandlerResult remove_entries(Uuid id, const AppState& state) {
  std::uint64_t change = 0;
  {
    auto guard = state.lock();
    if (!guard) return poisoned(__LINE__);
    std::erase_if(guard->change(), [&](const Entry& e) { return e.id == id; });
    change = guard->generation();
  }
  return answer_after_save(state, change, status_response(204), __LINE__);
}

// The listing's answer: from its file when it has one, through a descriptor of its own that the
// connection closes once the body is out; else from the shared text. Without a descriptor to
// spare, the bytes are copied into the answer instead.
HandlerResult listing_response(const ListingBytes& bytes) {
  if (bytes.text()) return Response(200, std::string(kJson), bytes.text());
  Response response(200, std::string(kJson), std::string());
  if (UniqueFd own(::fcntl(bytes.file(), F_DUPFD_CLOEXEC, 0)); own) {
    const auto storage = bytes.place() == ListingBytes::Place::memory_file
                             ? server::FileBody::Storage::memory
                             : server::FileBody::Storage::disk;
    response.file.emplace(std::move(own), 0, bytes.size(), storage);
    return response;
  }
  auto copied = bytes.copy();
  if (!copied) return std::unexpected(Fatal{os_error_text(copied.error()), __FILE__, __LINE__});
  response.body = std::move(*copied);
  return response;
}

}  // namespace

Response json_response(const Entry& entry) {
  std::string body;
  // Room for the large texts up front: growing a large answer step by step would hold the old
  // and the new copy at once, twice its size, while a big body is answered.
  body.reserve(kInitialResponseCapacity + entry.details.size() + entry.title.size() +
               entry.description.size());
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

// Listing encodes under the lock, through pointers to the entries: copying the entries instead
// would cost as much memory again, and an allocation failing in the middle of copying one could
// leave a half-made value behind. The bytes are kept with the store, tagged with
// the list's change count, so that later listings of an unchanged list answer with them without
// sorting or encoding again (and without holding the lock for long).
HandlerResult list_entries(AppState state) {
  return unless_out_of_memory([&]() -> HandlerResult {
    std::shared_ptr<const ListingBytes> bytes;
    {
      auto guard = state.lock();
      if (!guard) return poisoned(__LINE__);
      try {
        bytes = guard->listing();
      } catch (const std::bad_alloc&) {
        bytes.reset();
      }
    }
    if (!bytes) return out_of_memory();
    return listing_response(*bytes);
  });
}

HandlerResult create_entry(AppState state, Entry entry) {
  return unless_out_of_memory([&]() -> HandlerResult {
    if (entry.id.is_nil()) {
      auto fresh = new_uuid_v4();
      if (!fresh) return std::unexpected(Fatal{std::move(fresh.error()), __FILE__, __LINE__});
      entry.id = *fresh;
    }
    auto now = time::utc_now();
    if (!now) return std::unexpected(Fatal{std::string(now.error()), __FILE__, __LINE__});
    entry.created_at = *now;
    entry.status = default_status();
    // The answer is made before the entry moves into the list, so that it is never copied.
    Response answer = json_response(entry);
    std::uint64_t change = 0;
    bool added = false;
    {
      auto guard = state.lock();
      if (!guard) return poisoned(__LINE__);
      try {
        // Entry moves without throwing, so a failed growth leaves the list as it was.
        guard->append(std::move(entry));
        added = true;
      } catch (const std::bad_alloc&) {
      }
      change = guard->generation();
    }
    if (!added) return out_of_memory();
    return answer_after_save(state, change, std::move(answer), __LINE__);
  });
}

HandlerResult update_entry(Uuid id, AppState state, Entry body) {
  return unless_out_of_memory([&]() -> HandlerResult { return replace_fields(id, state, body); });
}

HandlerResult delete_entry(Uuid id, AppState state) {
  return unless_out_of_memory([&]() -> HandlerResult { return remove_entries(id, state); });
}

}  // namespace quorvet
