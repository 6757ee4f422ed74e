#include "entry.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <type_traits>
#include <cstdint>
#include <utility>

namespace quorvet {

// Moving entries never throws, so a list growing moves them rather than copying, and a failed
// growth leaves the list as it was.
static_assert(std::is_nothrow_move_constructible_v<Entry> && std::is_nothrow_move_assignable_v<Entry>);

std::string default_status() { return "Active"; }

// ---- The field table: how each member is read, defaulted and written

namespace {

// These name the expected type to the reader when a value is of another type, so their wording
// belongs to the error messages.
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
  // The value's compact text, as `write` gives it in the compact layout: `put` writes it where
  // `room` bytes are free (it may write anywhere in them) and returns its end.
  std::size_t (*room)(const Entry&);
  char* (*put)(char*, const Entry&);
};

// Text that is a string but no UUID fails as a data error with the parser's reason added; `out` is
// assigned only after the parse has succeeded.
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

// A null leaves `out` as it is, so it must come in empty. It does: each entry is decoded into a
// new Entry, and a repeated key is refused before its value is read.
bool read_optional_instant(json::Reader& reader, std::optional<time::Instant>& out) {
  bool is_null;
  if (!reader.read_null(is_null)) return false;
  if (is_null) return true;
  // The optional is filled before the value is read, so a failed read leaves it set. That does no
  // harm, because the decoders drop the entry on failure.
  return read_instant(reader, out.emplace());
}

bool read_optional_string(json::Reader& reader, std::optional<std::string>& out) {
  bool is_null;
  if (!reader.read_null(is_null)) return false;
  if (is_null) return true;
  return reader.read_string(out.emplace(), kStringPhrase);
}

// Room made for the tags at the first one: most lists hold one or two, and growing one by one
// would allocate twice for two. Longer lists grow by doubling from here; room for more would stay
// unused in most of the list's entries for as long as they are kept.
constexpr std::size_t kTagsReserve = 2;

// Appends to `out`, which must be empty at the start.
bool read_strings(json::Reader& reader, std::vector<std::string>& out) {
  if (reader.peek() != '[') return reader.reject_type(kSequencePhrase);
  if (!reader.enter()) return false;
  for (std::size_t index = 0;; ++index) {
    bool more;
    if (!reader.next_element(index == 0, more)) return false;
    if (!more) break;
    // Reserving waits for the first element, so an empty array allocates nothing.
    if (index == 0) out.reserve(kTagsReserve);
    if (!reader.read_string(out.emplace_back(), kStringPhrase)) {
      // The error's path is built from the inside out as the calls return: for a bad third tag in
      // the sixth entry of a list, 2 is added here, then `tags` by read_entry_object(), then 5 by
      // decode_entries().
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

constexpr std::string_view kNull = "null";
constexpr std::size_t kQuotedInstantRoom = time::kRfc3339Max + 2;

char* put_null(char* out) {
  std::memcpy(out, kNull.data(), kNull.size());
  return out + kNull.size();
}

char* put_quoted_instant(char* out, time::Instant instant) {
  *out++ = '"';
  out = time::put_rfc3339(out, instant);
  *out++ = '"';
  return out;
}

char* put_optional_instant(char* out, const std::optional<time::Instant>& value) {
  return value ? put_quoted_instant(out, *value) : put_null(out);
}

std::size_t optional_string_room(const std::optional<std::string>& value) {
  return value ? json::string_bound(value->size()) : kNull.size();
}

char* put_optional_string(char* out, const std::optional<std::string>& value) {
  return value ? json::put_string(out, *value) : put_null(out);
}

std::size_t string_room(const std::string& text) { return json::string_bound(text.size()); }
std::size_t instant_room(const Entry&) { return kQuotedInstantRoom; }

// The default of members that stay as a new Entry has them. It also fills the slot in rows that
// refuse absence in both forms, where it is not called.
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
     },
     [](const Entry&) { return kUuidTextLength + 2; },
     [](char* out, const Entry& e) {
       *out++ = '"';
       out = put_uuid(out, e.id);
       *out++ = '"';
       return out;
     }},
    {"template_type", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_string(e.template_type, kStringPhrase); },
     keep_empty, [](json::Writer& w, const Entry& e) { w.string_value(e.template_type); },
     [](const Entry& e) { return string_room(e.template_type); },
     [](char* out, const Entry& e) { return json::put_string(out, e.template_type); }},
    {"title", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_string(e.title, kStringPhrase); }, keep_empty,
     [](json::Writer& w, const Entry& e) { w.string_value(e.title); },
     [](const Entry& e) { return string_room(e.title); },
     [](char* out, const Entry& e) { return json::put_string(out, e.title); }},
    {"description", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return r.read_string(e.description, kStringPhrase); },
     keep_empty, [](json::Writer& w, const Entry& e) { w.string_value(e.description); },
     [](const Entry& e) { return string_room(e.description); },
     [](char* out, const Entry& e) { return json::put_string(out, e.description); }},
    {"tags", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_strings(r, e.tags); }, keep_empty,
     [](json::Writer& w, const Entry& e) {
       w.begin_array();
       for (const std::string& tag : e.tags) w.string_value(tag);
       w.end_array();
     },
     [](const Entry& e) {
       std::size_t room = 2;
       for (const std::string& tag : e.tags) room += string_room(tag) + 1;
       return room;
     },
     [](char* out, const Entry& e) {
       *out++ = '[';
       for (std::size_t i = 0; i < e.tags.size(); ++i) {
         if (i != 0) *out++ = ',';
         out = json::put_string(out, e.tags[i]);
       }
       *out++ = ']';
       return out;
     }},
    {"frequency", WA::fill_default, WA::reject,
     [](json::Reader& r, Entry& e) { return read_optional_string(r, e.frequency); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_string(w, e.frequency); },
     [](const Entry& e) { return optional_string_room(e.frequency); },
     [](char* out, const Entry& e) { return put_optional_string(out, e.frequency); }},
    {"status", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return r.read_string(e.status, kStringPhrase); },
     [](Entry& e) -> DefaultResult {
       e.status = default_status();
       return {};
     },
     [](json::Writer& w, const Entry& e) { w.string_value(e.status); },
     [](const Entry& e) { return string_room(e.status); },
     [](char* out, const Entry& e) { return json::put_string(out, e.status); }},
    {"event_date", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_optional_instant(r, e.event_date); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_instant(w, e.event_date); },
     instant_room, [](char* out, const Entry& e) { return put_optional_instant(out, e.event_date); }},
    {"details", WA::reject, WA::reject,
     [](json::Reader& r, Entry& e) { return r.read_compact_value(e.details); }, keep_empty,
     [](json::Writer& w, const Entry& e) { w.compact_value(e.details); },
     [](const Entry& e) { return e.details.size(); },
     [](char* out, const Entry& e) {
       std::memcpy(out, e.details.data(), e.details.size());
       return out + e.details.size();
     }},
    {"created_at", WA::fill_default, WA::fill_default,
     [](json::Reader& r, Entry& e) { return read_instant(r, e.created_at); },
     [](Entry& e) -> DefaultResult {
       auto now = time::utc_now();
       if (!now) return std::unexpected(std::string(now.error()));
       e.created_at = *now;
       return {};
     },
     [](json::Writer& w, const Entry& e) { write_instant(w, e.created_at); },
     instant_room, [](char* out, const Entry& e) { return put_quoted_instant(out, e.created_at); }},
    {"updated_at", WA::fill_default, WA::reject,
     [](json::Reader& r, Entry& e) { return read_optional_instant(r, e.updated_at); }, keep_empty,
     [](json::Writer& w, const Entry& e) { write_optional_instant(w, e.updated_at); },
     instant_room, [](char* out, const Entry& e) { return put_optional_instant(out, e.updated_at); }},
});

// What comes before each member's value in the compact layout: `{"id":`, then `,"template_type":`
// and so on, as the writer lays out the keys. Each is copied as a whole slot of kMemberStartRoom
// bytes, a copy of fixed size that needs no call, and the value is written over the rest.
constexpr std::size_t kMemberStartRoom = 32;
struct MemberStart {
  std::array<char, kMemberStartRoom> text{};
  std::size_t size = 0;
};
const auto kCompactMemberStarts = [] {
  std::array<MemberStart, kFields.size()> starts;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    std::string start = i == 0 ? "{" : ",";
    json::append_string(start, kFields[i].key);
    start.push_back(':');
    assert(start.size() <= kMemberStartRoom);
    std::memcpy(starts[i].text.data(), start.data(), start.size());
    starts[i].size = start.size();
  }
  return starts;
}();

// Compares keys exactly, case included. The -1 for an unknown key is why the result is signed, and
// it must be tested before the result is used as an index or shift.
int field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return static_cast<int>(i);
  return -1;
}

// Each key between its quotes, as it stands in the text when written plainly.
const auto kQuotedKeys = [] {
  std::array<std::string, kFields.size()> quoted;
  for (std::size_t i = 0; i < kFields.size(); ++i) quoted[i] = '"' + std::string(kFields[i].key) + '"';
  return quoted;
}();

// Entries read before the data file reader estimates how many the whole text holds.
constexpr std::size_t kSizingSample = 64;

// For settle_absent(), `entry` means only that this field is filled and the caller may go on to
// the next.
enum class ReadOutcome : std::uint8_t { entry, rejected, no_default };

// Fills field i's default, or rejects it as the form requires. On a rejection the reader holds
// the error; on a failed default `fault` holds the message.
ReadOutcome settle_absent(json::Reader& reader, Entry& entry, std::size_t i, bool array_form,
                          std::string& fault) {
  const Field& field = kFields[i];
  // In the array form the number reported is the position of the first refused field, not always
  // the count of elements: for an empty array `id` is filled, then `template_type` is refused with
  // "invalid length 1".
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
  std::size_t expected = 0;
  for (bool first = true;; first = false) {
    bool more;
    if (!reader.next_member(first, more)) return ReadOutcome::rejected;
    if (!more) break;
    // Members mostly come in field order, as every entry this program writes has them: the field
    // after the last one read is looked for first, and found with one comparison of the text.
    std::string_view key;
    int i;
    if (expected < kFields.size() && reader.read_expected_key(kQuotedKeys[expected])) {
      i = static_cast<int>(expected);
      key = kFields[expected].key;
    } else {
      if (!reader.read_key(key)) return ReadOutcome::rejected;
      i = field_index(key);
    }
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
    expected = static_cast<std::size_t>(i) + 1;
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
  // When all eleven were read the loop stopped by count and has not yet looked for the closing
  // bracket, so that is still to be done here. A shorter array has already met its end and only
  // needs leave().
  if (i == kFields.size()) return reader.close_fixed_array() ? ReadOutcome::entry : ReadOutcome::rejected;
  reader.leave();
  for (; i < kFields.size(); ++i) {
    ReadOutcome outcome = settle_absent(reader, entry, i, true, fault);
    if (outcome != ReadOutcome::entry) return outcome;
  }
  return ReadOutcome::entry;
}

// Peeking leaves the bracket in place, as both forms consume it themselves with enter().
ReadOutcome read_entry(json::Reader& reader, Entry& entry, std::string& fault) {
  switch (reader.peek()) {
    case '{': return read_entry_object(reader, entry, fault);
    case '[': return read_entry_array(reader, entry, fault);
    default: (void)reader.reject_type("struct Entry"); return ReadOutcome::rejected;
  }
}

}  // namespace

// The two error kinds let the caller tell text that was refused from an id or clock that could not
// be had, which is no fault of the text.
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
  // The list itself takes up one level of nesting, so one more is allowed for it, leaving each
  // entry the full kMaxNesting.
  json::Reader reader(text, json::kMaxNesting + 1);
  std::vector<Entry> entries;
  std::string fault;
  // Takes the error out of the reader, so call it last, after any path segment has been added.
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
    // Happens once, at the 65th entry; shorter lists simply grow. If the first 64 took 32,000
    // bytes of a 1,000,000 byte text, that is 500 each, and room is made for 2000 + 250 + 1 =
    // 2251, an eighth to spare. The lower bound of 1 keeps the divisor from being zero. A wrong
    // estimate costs only memory or further growth.
    if (index == kSizingSample) {
      // Entries of one file are alike in size: reserve for the rest from the first ones, rather
      // than grow (and copy) the list a dozen times for a large file.
      std::size_t per_entry = std::max<std::size_t>(1, (reader.offset() - start) / index);
      entries.reserve(text.size() / per_entry + text.size() / per_entry / 8 + 1);
    }
    // Each entry is decoded in place at the end of the list. One that fails fails the whole call,
    // and the entries before it are dropped.
    switch (read_entry(reader, entries.emplace_back(), fault)) {
      case ReadOutcome::entry: break;
      case ReadOutcome::rejected: reader.add_index_segment(index); return rejected();
      case ReadOutcome::no_default: return std::unexpected(DefaultUnavailable{std::move(fault)});
    }
  }
  reader.leave();
  // Anything but the end of the text after the closing bracket refuses the whole list, even though
  // every entry was read.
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

void append_entry(std::string& out, const Entry& entry) {
  // The text is written in room made for the longest it could be (every text byte escaped as
  // \u00xx), then cut to its length: one size check per entry instead of one per piece.
  std::size_t room = 1;  // the closing brace
  for (const Field& field : kFields) room += kMemberStartRoom + field.room(entry);
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + room, [&entry, at](char* text, std::size_t) {
    char* p = text + at;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      std::memcpy(p, kCompactMemberStarts[i].text.data(), kMemberStartRoom);
      p += kCompactMemberStarts[i].size;
      p = kFields[i].put(p, entry);
    }
    *p++ = '}';
    return static_cast<std::size_t>(p - text);
  });
}

// Leaves the layout to the writer passed in; an empty span gives an empty array, which
// decode_entries() reads back as an empty list.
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

}  // namespace quorvet
