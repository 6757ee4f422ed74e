#pragma once
// The one record type, `Entry`, with its JSON form in both directions, and `AppState`, the entry
// store: the list shared by all handlers behind one lock, loaded once from the data file and written
// back to it, whole, after every change. Knows JSON, instants and UUIDs; nothing of HTTP.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chrono/instant.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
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
  std::optional<chrono::Instant> event_date;
  json::Value details;
  chrono::Instant created_at;
  std::optional<chrono::Instant> updated_at;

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
// Writes a JSON array of the entries in order.
void write_entries(json::Writer& writer, std::span<const Entry> entries);

[[nodiscard]] std::string encode_entry(const Entry& entry, json::Layout layout = json::Layout::compact);
[[nodiscard]] std::string encode_entries(std::span<const Entry> entries,
                                         json::Layout layout = json::Layout::compact);

// ---- The store

struct SaveError {
  // Why the file was not written, e.g. "Permission denied (os error 13)"; empty when poisoned.
  std::string reason;
  // The lock was poisoned: nothing was written and nothing printed; the caller ends its request
  // with a fatal error.
  bool poisoned = false;
};

// lock() found the lock poisoned: an earlier holder ended with a fatal error.
struct Poisoned {};

// The store's handle. Copies are cheap and share the one list and its lock (the path is copied).
class AppState {
 public:
  class Guard;

  // Creates the store from the data file at `file_path` (relative paths from the working
  // directory). This is the store's `new`, named `load` since `new` is a C++ keyword. Never fails
  // and prints nothing: a missing, unreadable or invalid file gives an empty list. A regular file
  // that could not be loaded is kept aside by the first save (see save()).
  [[nodiscard]] static AppState load(std::string file_path);

  // Takes the lock itself (so the caller must not hold it), writes the whole list, indented, to
  // `file_path` and prints "Database saved to <path>" on standard output, or on failure
  // "CRITICAL ERROR: Could not save data.json: <reason>" on standard error and returns the reason.
  // The file is replaced atomically and durably (temporary file in the same directory, fsync,
  // rename, fsync of the directory), keeps its permission bits, and through a symbolic link the
  // link's target is replaced. A file that failed to load is first kept aside in its directory as
  // "<name>.unreadable-YYYYMMDDTHHMMSSZ" (one line on standard error says where); if that fails, the
  // save fails. A poisoned lock returns SaveError{.poisoned = true} and prints nothing.
  [[nodiscard]] std::expected<void, SaveError> save() const;

  // Takes the lock, waiting while another thread holds it. A poisoned lock is released again and
  // reported as Poisoned. The guard gives the list; see Guard for how it poisons the lock.
  [[nodiscard]] std::expected<Guard, Poisoned> lock() const;

  [[nodiscard]] const std::string& file_path() const noexcept { return file_path_; }

 private:
  struct Shared;
  AppState(std::shared_ptr<Shared> shared, std::string file_path) noexcept;

  std::shared_ptr<Shared> shared_;  // the list, its lock and poisoned mark
  std::string file_path_;
};

// Holds the list lock for its lifetime. If it is destroyed while an exception unwinds through its
// holder, or poison() was called, the lock is marked poisoned for good.
class AppState::Guard {
 public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  [[nodiscard]] std::vector<Entry>& entries() const noexcept;
  std::vector<Entry>& operator*() const noexcept { return entries(); }
  std::vector<Entry>* operator->() const noexcept { return &entries(); }

  // A fatal error ends the work done under this guard: mark the lock poisoned.
  void poison() noexcept;

 private:
  friend class AppState;
  explicit Guard(Shared& shared);

  Shared* shared_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_start_;
};

}  // namespace quorvet
