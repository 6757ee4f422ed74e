#pragma once
// The four handlers of the entries API and the responses they answer with. Each receives its
// inputs already extracted (the path identifier, its own copy of the store handle, the decoded
// body) and runs to its end without waiting on anything but the list lock.

#include <cstdint>
#include <span>

#include "model.hpp"
#include "server/route.hpp"
#include "uuid.hpp"

namespace quorvet {

// 200 with content-type "application/json" and the compact JSON text of the value.
[[nodiscard]] server::Response json_response(const Entry& entry);
[[nodiscard]] server::Response json_response(std::span<const Entry> entries);

// A status code alone: no content type, an empty body.
[[nodiscard]] server::Response status_response(std::uint16_t status);

// Each answers 500 with a short text when memory runs out, leaving the list as it was (a create
// whose entry is in the list but whose save ran short is written by the next save).
// GET /api/entries: every entry, latest `created_at` first (stable for equal instants).
[[nodiscard]] server::HandlerResult list_entries(AppState state);
// POST /api/entries: completes `id` (when nil), `created_at` and `status`, appends, saves.
[[nodiscard]] server::HandlerResult create_entry(AppState state, Entry entry);
// PUT /api/entries/:id: replaces six fields of the first entry with the id and stamps
// `updated_at`; 404 without saving when no entry has it.
[[nodiscard]] server::HandlerResult update_entry(Uuid id, AppState state, Entry body);
// DELETE /api/entries/:id: removes every entry with the id and saves, found or not; 204.
[[nodiscard]] server::HandlerResult delete_entry(Uuid id, AppState state);

}  // namespace quorvet
