#pragma once
// The console log's line layout: one event becomes one line of text, with or without ANSI colour
// codes, and the quoted form of texts used in field values and filter warnings. Pure functions that
// append to a caller's buffer; they allocate only when the buffer has to grow.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "time/instant.hpp"
#include "log/log.hpp"

namespace quorvet::log {

enum class Colours : std::uint8_t { off, on };

// One event as the line formatter sees it. `span_context` is the already rendered context of the
// entered span (see append_span_context), empty when no enabled span is entered.
struct Event {
  Level level;
  std::string_view target;
  std::string_view span_context;
  std::string_view message;
  std::span<const Field> fields;
};

// Appends the whole line for `event`, line feed included. `now` is the time to print; without one
// the line carries "<unknown time>".
void append_event_line(std::string& out, Colours colours, std::optional<time::Instant> now,
                       const Event& event);

// Appends a span's context as it precedes an event: the name, the fields in braces (if any), ":"
// and the one space that follows the span context.
void append_span_context(std::string& out, Colours colours, std::string_view name,
                         std::span<const Field> fields);

// Whether the quoted form escapes a single quote. Program texts keep it; texts that come from the
// operating system (an environment value that is not UTF-8) escape it.
enum class SingleQuote : std::uint8_t { keep, escape };

// Appends `text` in double quotes with backslash escapes: \" \\ \t \r \n \0, other invisible
// characters as \u{hex}, and bytes that are not part of valid UTF-8 as \xHH.
void append_quoted(std::string& out, std::string_view text, SingleQuote single_quote = SingleQuote::keep);

// Appends a message text, writing BEL, BS, FF, ESC and DEL as \x07 \x08 \x0c \x1b \x7f and the
// characters U+0080 to U+009F as \u{80} to \u{9f}; everything else as it is.
void append_message(std::string& out, std::string_view message);

}  // namespace quorvet::log
