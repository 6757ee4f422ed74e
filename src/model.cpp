#include "model.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>
#include <thread>
#include <utility>

#include "console.hpp"
#include "data_file.hpp"
#include "os_error.hpp"

namespace quorvet {

// Moving entries never throws, so a list growing moves them rather than copying, and a failed
// growth leaves the list as it was.
static_assert(std::is_nothrow_move_constructible_v<Entry> && std::is_nothrow_move_assignable_v<Entry>);

std::string default_status() { return "Active"; }

// ---- The field table: how each member is read, defaulted and written

namespace {

constexpr std::string_view kStringPhrase = "a string";
constexpr std::string_view kSequencePhrase = "a sequence";
constexpr std::string_view kUuidPhrase = "a UUID string";
constexpr std::string_view kTimestampPhrase = "an RFC 3339 formatted date and time string";

// What an absent member means.
enum class WhenAbsent : std::uint8_t {
  fill_default,  // the field's default
  reject,        // object form: "missing field"; array form: "invalid length"
};

using DefaultResult = std::expected<void, std::string>;

struct Field {
  std::string_view key;
  WhenAbsent in_object;
  WhenAbsent in_array;
  bool (*read)(json::Reader&, Entry&);
  DefaultResult (*fill_default)(Entry&);
  void (*write)(json::Writer&, const Entry&);
};

bool read_uuid(json::Reader& reader, Uuid& out) {
  std::string_view text;
  if (!reader.read_string_view(text, kUuidPhrase)) return false;
  auto parsed = parse_uuid(text);
  if (!parsed) return reader.fail_data("UUID parsing failed: " + parsed.error());
  out = *parsed;
  return true;
}

bool read_instant(json::Reader& reader, time::Instant& out) {
  std::string_view text;
  if (!reader.read_string_view(text, kTimestampPhrase)) return false;
  auto parsed = time::parse_rfc3339(text);
  if (!parsed) return reader.fail_data(std::string(time::message(parsed.error())));
  out = *parsed;
  return true;
}

bool read_optional_instant(json::Reader& reader, std::optional<time::Instant>& out) {
  bool is_null;
  if (!reader.read_null(is_null)) return false;
  if (is_null) return true;
  return read_instant(reader, out.emplace());
}

bool read_optional_string(json::Reader& reader, std::optional<std::string>& out) {
  bool is_null;
  if (!reader.read_null(is_null)) return false;
  if (is_null) return true;
  return reader.read_string(out.emplace(), kStringPhrase);
}

// Room made for the tags at the first one: most lists are short, and growing one by one would
// allocate at each doubling.
constexpr std::size_t kTagsReserve = 4;

bool read_strings(json::Reader& reader, std::vector<std::string>& out) {
  if (reader.peek() != '[') return reader.reject_type(kSequencePhrase);
  if (!reader.enter()) return false;
  for (std::size_t index = 0;; ++index) {
    bool more;
    if (!reader.next_element(index == 0, more)) return false;
    if (!more) break;
    if (index == 0) out.reserve(kTagsReserve);
    if (!reader.read_string(out.emplace_back(), kStringPhrase)) {
      reader.add_index_segment(index);
      return false;
    }
  }
  reader.leave();
  return true;
}

void write_optional_string(json::Writer& writer, const std::optional<std::string>& value) {
  if (value) {
    writer.string_value(*value);
  } else {
    writer.null_value();
  }
}

void write_instant(json::Writer& writer, time::Instant instant) {
  writer.plain_string_value([instant](std::string& out) { time::append_rfc3339(out, instant); });
}

void write_optional_instant(json::Writer& writer, const std::optional<time::Instant>& value) {
  if (value) {
    write_instant(writer, *value);
  } else {
    writer.null_value();
  }
}

DefaultResult keep_empty(Entry&) { return {}; }

using WA = WhenAbsent;

// The eleven members in field order. Defaults that can fail are the fresh id and the clock.
const auto kFields = std::to_array<Field>({
    {"id", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_uuid(r, e.id); },
     [](Entry& e) -> DefaultResult {
       auto id = new_uuid_v4();
       if (!id) return std::unexpected(id.error());
       e.id = *id;
       return {};
     },
     [](json::Writer& w, const Entry& e) {
       w.plain_string_value([&](std::string& out) { append_uuid(out, e.id); });
     }},
    {"template_type", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_string(e.template_type, kStringPhrase); },
     keep_empty, [](json::Writer& w, const Entry& e) { w.string_value(e.template_type); }},
    {"title", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_string(e.title, kStringPhrase); }, keep_empty,
     [](json::Writer& w, const Entry& e) { w.string_value(e.title); }},
    {"description", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return r.read_string(e.description, kStringPhrase); },
     keep_empty, [](json::Writer& w, const Entry& e) { w.string_value(e.description); }},
    {"tags", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_strings(r, e.tags); }, keep_empty,
     [](json::Writer& w, const Entry& e) {
       w.begin_array();
       for (const std::string& tag : e.tags) w.string_value(tag);
       w.end_array();
     }},
    {"frequency", WA::fill_default, WA::reject,
     [](json::Reader& r, Entry& e) { return read_optional_string(r, e.frequency); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_string(w, e.frequency); }},
    {"status", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return r.read_string(e.status, kStringPhrase); },
     [](Entry& e) -> DefaultResult {
       e.status = default_status();
       return {};
     },
     [](json::Writer& w, const Entry& e) { w.string_value(e.status); }},
    {"event_date", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_optional_instant(r, e.event_date); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_instant(w, e.event_date); }},
    {"details", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_value(e.details); }, keep_empty,
     [](json::Writer& w, const Entry& e) { w.value(e.details); }},
    {"created_at", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_instant(r, e.created_at); },
     [](Entry& e) -> DefaultResult {
       auto now = time::utc_now();
       if (!now) return std::unexpected(std::string(now.error()));
       e.created_at = *now;
       return {};
     },
     [](json::Writer& w, const Entry& e) { write_instant(w, e.created_at); }},
    {"updated_at", WA::fill_default, WA::reject,
     [](json::Reader& r, Entry& e) { return read_optional_instant(r, e.updated_at); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_instant(w, e.updated_at); }},
});

int field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return static_cast<int>(i);
  return -1;
}

// Entries read before the data file reader estimates how many the whole text holds.
constexpr std::size_t kSizingSample = 64;

enum class ReadOutcome : std::uint8_t { entry, rejected, no_default };

// Fills field i's default, or rejects it as the form requires. On a rejection the reader holds
// the error; on a failed default `fault` holds the message.
ReadOutcome settle_absent(json::Reader& reader, Entry& entry, std::size_t i, bool array_form,
                          std::string& fault) {
  const Field& field = kFields[i];
  if ((array_form ? field.in_array : field.in_object) == WhenAbsent::reject) {
    std::string message;
    if (array_form) {
      message = "invalid length " + std::to_string(i) + ", expected struct Entry with " +
                std::to_string(kFields.size()) + " elements";
    } else {
      message = "missing field `" + std::string(field.key) + "`";
    }
    (void)reader.fail_data(std::move(message));
    return ReadOutcome::rejected;
  }
  auto filled = field.fill_default(entry);
  if (!filled) {
    fault = std::move(filled.error());
    return ReadOutcome::no_default;
  }
  return ReadOutcome::entry;
}

// Object form: members in any order, each key at most once, unknown members skipped.
ReadOutcome read_entry_object(json::Reader& reader, Entry& entry, std::string& fault) {
  if (!reader.enter()) return ReadOutcome::rejected;
  std::uint32_t seen = 0;
  for (bool first = true;; first = false) {
    bool more;
    if (!reader.next_member(first, more)) return ReadOutcome::rejected;
    if (!more) break;
    std::string_view key;
    if (!reader.read_key(key)) return ReadOutcome::rejected;
    int i = field_index(key);
    if (i >= 0 && (seen >> i & 1u) != 0) {
      (void)reader.fail_data_after_whitespace("duplicate field `" + std::string(key) + "`");
      return ReadOutcome::rejected;
    }
    if (!reader.read_colon()) return ReadOutcome::rejected;
    if (i < 0) {
      // The key view survives skipping, which decodes no strings.
      if (reader.skip_value()) continue;
      reader.add_key_segment(key);
      return ReadOutcome::rejected;
    }
    if (!kFields[i].read(reader, entry)) {
      reader.add_key_segment(kFields[i].key);
      return ReadOutcome::rejected;
    }
    seen |= 1u << i;
  }
  reader.leave();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if ((seen >> i & 1u) != 0) continue;
    ReadOutcome outcome = settle_absent(reader, entry, i, false, fault);
    if (outcome != ReadOutcome::entry) return outcome;
  }
  return ReadOutcome::entry;
}

// Array form: the members by position in field order; exactly eleven in practice.
ReadOutcome read_entry_array(json::Reader& reader, Entry& entry, std::string& fault) {
  if (!reader.enter()) return ReadOutcome::rejected;
  std::size_t i = 0;
  for (; i < kFields.size(); ++i) {
    bool more;
    if (!reader.next_element(i == 0, more)) return ReadOutcome::rejected;
    if (!more) break;
    if (!kFields[i].read(reader, entry)) {
      reader.add_index_segment(i);
      return ReadOutcome::rejected;
    }
  }
  if (i == kFields.size()) return reader.close_fixed_array() ? ReadOutcome::entry : ReadOutcome::rejected;
  reader.leave();
  for (; i < kFields.size(); ++i) {
    ReadOutcome outcome = settle_absent(reader, entry, i, true, fault);
    if (outcome != ReadOutcome::entry) return outcome;
  }
  return ReadOutcome::entry;
}

ReadOutcome read_entry(json::Reader& reader, Entry& entry, std::string& fault) {
  switch (reader.peek()) {
    case '{': return read_entry_object(reader, entry, fault);
    case '[': return read_entry_array(reader, entry, fault);
    default: (void)reader.reject_type("struct Entry"); return ReadOutcome::rejected;
  }
}

}  // namespace

std::expected<Entry, EntryError> decode_entry(std::string_view body) {
  json::Reader reader(body);
  Entry entry;
  std::string fault;
  switch (read_entry(reader, entry, fault)) {
    case ReadOutcome::entry: return entry;
    case ReadOutcome::rejected: return std::unexpected(reader.take_error());
    case ReadOutcome::no_default: return std::unexpected(DefaultUnavailable{std::move(fault)});
  }
  return std::unexpected(reader.take_error());
}

std::expected<std::vector<Entry>, EntryError> decode_entries(std::string_view text) {
  json::Reader reader(text, json::kMaxNesting + 1);
  std::vector<Entry> entries;
  std::string fault;
  auto rejected = [&] { return std::unexpected(EntryError(reader.take_error())); };
  if (reader.peek() != '[') {
    (void)reader.reject_type("a sequence");
    return rejected();
  }
  if (!reader.enter()) return rejected();
  const std::size_t start = reader.offset();
  for (std::size_t index = 0;; ++index) {
    bool more;
    if (!reader.next_element(index == 0, more)) return rejected();
    if (!more) break;
    if (index == kSizingSample) {
      // Entries of one file are alike in size: reserve for the rest from the first ones, rather
      // than grow (and copy) the list a dozen times for a large file.
      std::size_t per_entry = std::max<std::size_t>(1, (reader.offset() - start) / index);
      entries.reserve(text.size() / per_entry + text.size() / per_entry / 8 + 1);
    }
    switch (read_entry(reader, entries.emplace_back(), fault)) {
      case ReadOutcome::entry: break;
      case ReadOutcome::rejected: reader.add_index_segment(index); return rejected();
      case ReadOutcome::no_default: return std::unexpected(DefaultUnavailable{std::move(fault)});
    }
  }
  reader.leave();
  if (!reader.expect_end()) return rejected();
  return entries;
}

void write_entry(json::Writer& writer, const Entry& entry) {
  writer.begin_object();
  for (const Field& field : kFields) {
    writer.key(field.key);
    field.write(writer, entry);
  }
  writer.end_object();
}

void write_entries(json::Writer& writer, std::span<const Entry> entries) {
  writer.begin_array();
  for (const Entry& entry : entries) write_entry(writer, entry);
  writer.end_array();
}

std::string encode_entry(const Entry& entry, json::Layout layout) {
  std::string out;
  json::Writer writer(out, layout);
  write_entry(writer, entry);
  return out;
}

std::string encode_entries(std::span<const Entry> entries, json::Layout layout) {
  std::string out;
  json::Writer writer(out, layout);
  write_entries(writer, entries);
  return out;
}

// ---- The store

namespace {

constexpr std::string_view kSavedLine = "Database saved to ";
constexpr std::string_view kSaveFailedLine = "CRITICAL ERROR: Could not save data.json: ";
constexpr std::string_view kKeptAsideLine = "Kept the data file that could not be loaded as ";
constexpr std::string_view kKeptChangedLine = "Kept the data file as another program left it as ";
constexpr std::string_view kDirectorySyncFailedLine =
    "Saved data.json, but could not sync its folder (will try again at the next save): ";

// A generation no list reaches: the save writes whatever the file holds.
constexpr std::uint64_t kAlwaysWrite = UINT64_MAX;

// One whole line to a console stream. A console that cannot be written is no reason to fail, the
// file being written by then.
void print_line(int fd, std::string_view first, std::string_view second) {
  std::string line;
  line.reserve(first.size() + second.size() + 1);
  line.append(first).append(second).push_back('\n');
  (void)console::print(fd, line);
}

bool is_json_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

struct AppState::Shared {
  // Orders the saves: taken before `mutex`, held through the file write and the console line.
  std::mutex save_mutex;
  // Guarded by `save_mutex`:
  data_file::Replacement replacement;  // what the data file was, and what the next save must do first
  std::string save_buffer;          // reused by every save
  std::uint64_t saved_generation = 0;  // the list generation the file holds, as of the last write

  std::mutex mutex;
  // The thread holding `mutex`, to catch a second lock on the same thread (a deadlock) in debug
  // builds: a handler must release the list before it saves.
  std::atomic<std::thread::id> owner{};
  // Guarded by `mutex`:
  bool poisoned = false;
  std::vector<Entry> entries;
  std::uint64_t generation = 0;     // bumped by every mutable access to `entries`
  // The listing's answer bytes, made from `entries` at `listing_generation`.
  std::shared_ptr<const std::string> listing;
  std::uint64_t listing_generation = 0;
};

AppState::AppState(std::shared_ptr<Shared> shared, std::string file_path) noexcept
    : shared_(std::move(shared)), file_path_(std::move(file_path)) {}

AppState AppState::load(std::string file_path) {
  auto shared = std::make_shared<Shared>();
  // A save cut short by a kill leaves its temporary file; nothing else will ever remove it.
  data_file::remove_stale_temporaries(file_path);
  data_file::ReadResult file = data_file::read_whole(file_path);
  shared->replacement.last_known = file.identity;
  switch (file.outcome) {
    case data_file::ReadOutcome::missing:
    case data_file::ReadOutcome::not_regular:
    case data_file::ReadOutcome::foreign_link:
      break;
    case data_file::ReadOutcome::unreadable:
      shared->replacement.keep_unloadable = true;
      break;
    case data_file::ReadOutcome::read:
      if (auto decoded = decode_entries(file.bytes)) {
        shared->entries = std::move(*decoded);
      } else {
        // A file of white space holds nothing worth keeping.
        shared->replacement.keep_unloadable = !is_json_whitespace(file.bytes);
      }
      break;
  }
  return AppState(std::move(shared), std::move(file_path));
}

std::expected<AppState::Guard, Poisoned> AppState::lock() const {
  Guard guard(*shared_);
  if (shared_->poisoned) return std::unexpected(Poisoned{});
  return guard;
}

std::expected<void, SaveError> AppState::save() const { return save_change(kAlwaysWrite); }

std::expected<void, SaveError> AppState::save_change(std::uint64_t generation) const {
  std::lock_guard order(shared_->save_mutex);
  std::string& buffer = shared_->save_buffer;
  // A save that began after the change and wrote the list has made it durable already.
  const bool covered = generation != kAlwaysWrite && shared_->saved_generation >= generation;
  std::uint64_t written = 0;
  bool out_of_memory = false;
  {
    auto guard = lock();
    if (!guard) return std::unexpected(SaveError{{}, true});
    if (!covered) {
      written = guard->generation();
      buffer.clear();
      // Caught here, inside the guard's scope: running short of memory is no fault of the list,
      // which must not be poisoned for it.
      try {
        json::Writer writer(buffer, json::Layout::indented);
        write_entries(writer, guard->view());
      } catch (const std::bad_alloc&) {
        buffer.clear();
        buffer.shrink_to_fit();
        out_of_memory = true;
      }
    }
  }
  if (out_of_memory) {
    std::string reason = os_error_text(ENOMEM);
    print_line(STDERR_FILENO, kSaveFailedLine, reason);
    return std::unexpected(SaveError{std::move(reason), false});
  }
  if (covered) {
    print_line(STDOUT_FILENO, kSavedLine, file_path_);
    return {};
  }
  data_file::Replacement& replacement = shared_->replacement;
  auto replaced = data_file::replace(file_path_, buffer, replacement);
  if (replacement.kept_as) {
    print_line(STDERR_FILENO, replacement.kept_changed ? kKeptChangedLine : kKeptAsideLine, *replacement.kept_as);
  }
  if (!replaced) {
    print_line(STDERR_FILENO, kSaveFailedLine, replaced.error());
    return std::unexpected(SaveError{std::move(replaced.error()), false});
  }
  shared_->saved_generation = written;
  // The new content is in the file whatever the folder's sync did, so the change counts as saved.
  if (replacement.directory_sync_failure) {
    print_line(STDERR_FILENO, kDirectorySyncFailedLine, *replacement.directory_sync_failure);
  }
  print_line(STDOUT_FILENO, kSavedLine, file_path_);
  return {};
}

AppState::Guard::Guard(Shared& shared)
    : shared_(&shared),
      lock_((assert(shared.owner.load() != std::this_thread::get_id() && "list lock taken twice by one thread"),
             shared.mutex)),
      uncaught_at_start_(std::uncaught_exceptions()) {
  shared.owner.store(std::this_thread::get_id());
}

AppState::Guard::Guard(Guard&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)),
      lock_(std::move(other.lock_)),
      uncaught_at_start_(other.uncaught_at_start_) {}

AppState::Guard::~Guard() {
  if (shared_ == nullptr || !lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > uncaught_at_start_) shared_->poisoned = true;
  shared_->owner.store(std::thread::id());
}

std::vector<Entry>& AppState::Guard::change() const noexcept {
  ++shared_->generation;
  return shared_->entries;
}

const std::vector<Entry>& AppState::Guard::view() const noexcept { return shared_->entries; }

std::uint64_t AppState::Guard::generation() const noexcept { return shared_->generation; }

std::shared_ptr<const std::string> AppState::Guard::cached_listing() const noexcept {
  if (shared_->listing_generation != shared_->generation) return nullptr;
  return shared_->listing;
}

void AppState::Guard::cache_listing(std::uint64_t generation,
                                    std::shared_ptr<const std::string> text) const noexcept {
  if (generation != shared_->generation) return;
  shared_->listing = std::move(text);
  shared_->listing_generation = generation;
}

void AppState::Guard::poison() noexcept { shared_->poisoned = true; }

}  // namespace quorvet
