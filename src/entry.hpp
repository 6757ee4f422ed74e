#pragma once
// The one record type, `Entry`, with its JSON form in both directions: the field table's eleven
// members, read strictly with exact errors and written in field order. Knows JSON, instants and
// UUIDs; nothing of HTTP and nothing of where entries are kept.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "time/instant.hpp"
#include "uuid.hpp"

namespace quorvet {

// A plain value: copies share nothing. Members are written, and read in the array form, in this
// order.
struct Entry {
  Uuid id;
  std::string template_type;
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  std::optional<std::string> frequency;
  std::string status;
  std::optional<time::Instant> event_date;
  // The free-form value as its canonical compact JSON text (see json::Reader::read_compact): kept
  // as text, it takes about the room of its bytes, and writing it is mostly copying.
  std::string details = "null";
  time::Instant created_at;
  std::optional<time::Instant> updated_at;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// "Active": the status of an entry read without a `status` member.
[[nodiscard]] std::string default_status();

// ---- Reading

// A default that reading had to produce could not be: the random source (a fresh `id`) or the clock
// (`created_at`) failed. Not the input's fault; `message` is e.g. "system time before Unix epoch".
struct DefaultUnavailable {
  std::string message;
};

using EntryError = std::variant<json::DecodeError, DefaultUnavailable>;

// Reads one Entry from the start of `body`: a JSON object, or an array of the eleven members in
// order. Absent members get their defaults (a fresh v4 `id`, "" / [] / "Active", `created_at` from
// the clock, absent optionals); absent `template_type`, `title` or `details` are rejected. Reading
// stops right after the entry's closing bracket: what follows is not examined. At most
// json::kMaxNesting levels. The decode error's class tells a syntax failure from a data one.
[[nodiscard]] std::expected<Entry, EntryError> decode_entry(std::string_view body);

// Reads a data file's text: one JSON array of entries, then only white space. The array is one
// nesting level more, which the data file is allowed so that every entry a request can store loads
// again. Any rejected element rejects the whole text.
[[nodiscard]] std::expected<std::vector<Entry>, EntryError> decode_entries(std::string_view text);

// ---- Writing (cannot fail)

// Writes the entry as a JSON object with all eleven members in field order; absent optionals as null.
void write_entry(json::Writer& writer, const Entry& entry);
// Appends the entry's compact text, the bytes write_entry() gives in the compact layout, without
// the writer's bookkeeping between values: the way to write many entries fast.
void append_entry(std::string& out, const Entry& entry);
// Writes a JSON array of the entries in order.
void write_entries(json::Writer& writer, std::span<const Entry> entries);

[[nodiscard]] std::string encode_entry(const Entry& entry, json::Layout layout = json::Layout::compact);
[[nodiscard]] std::string encode_entries(std::span<const Entry> entries,
                                         json::Layout layout = json::Layout::compact);

}  // namespace quorvet
