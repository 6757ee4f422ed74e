#pragma once
// The log filter: directives read from the log-filter variable, each with an optional target
// prefix, an optional list of field names and a level filter. Built once at start-up, read-only
// afterwards. Everything here is a pure function of its input, so it is tested without the
// environment; init() in log.cpp reads the variables and installs the result.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace quorvet::log {

// The environment variable that holds the filter directives.
inline constexpr std::string_view kFilterVariable = "QUORVET_LOG";

// A level filter: an event passes when its level is at least this one. `off` passes nothing.
// The values are the severity ranks, comparable with those of Level.
enum class LevelFilter : std::uint8_t { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

// Why a directive was rejected; message() gives the text the warning line ends with.
enum class DirectiveError : std::uint8_t {
  too_many_equals,       // more than one "="
  too_many_field_lists,  // more than one "[{" left of the "="
  unterminated_fields,   // a field list that does not end with "}]"
  invalid_level,         // a level filter that is none of the names or numbers
};
[[nodiscard]] std::string_view message(DirectiveError error) noexcept;

struct Directive {
  std::optional<std::string> target;  // a plain character prefix of the targets it applies to
  std::vector<std::string> fields;    // names an event must carry for the directive to apply
  LevelFilter level = LevelFilter::trace;

  friend bool operator==(const Directive&, const Directive&) = default;
};

// Reads a level filter: empty text is `error`; the names in any ASCII case; 0-5 with an optional
// "+" (0 off, 1 error ... 5 trace).
[[nodiscard]] std::expected<LevelFilter, DirectiveError> parse_level_filter(std::string_view text) noexcept;

// Reads one directive: "level", "target", or "target[{field,...}]=level".
[[nodiscard]] std::expected<Directive, DirectiveError> parse_directive(std::string_view piece);

class Filter {
 public:
  // The filter used when the variable is not set: everything at info and above.
  [[nodiscard]] static Filter default_filter();

  // Inserts `directive` in order, most specific first; one with the same target and field names
  // as a directive already present replaces it.
  void add(Directive directive);

  // The decision for an event (its fields' names; "message" always counts as carried) or a span
  // (field names are not looked at): the first directive that applies decides; none: disabled.
  [[nodiscard]] bool enabled(Level level, std::string_view target, std::span<const Field> fields,
                             bool is_span) const noexcept;

  // The most verbose level some directive enables, or nothing when the filter enables nothing.
  [[nodiscard]] std::optional<Level> most_verbose() const noexcept;

  [[nodiscard]] const std::vector<Directive>& directives() const noexcept { return directives_; }

 private:
  std::vector<Directive> directives_;  // sorted, most specific first
};

// Reads a whole filter value: the pieces between commas, each a directive (empty pieces too).
// On failure, the first piece's error.
[[nodiscard]] std::expected<Filter, DirectiveError> parse_filter(std::string_view value);

// The filter made from the variable's value (nothing when it is not set), and the warning line
// (with its line feed) to write on standard error, empty when there is nothing to warn about.
struct FilterSetup {
  Filter filter;
  std::string warning;
};
[[nodiscard]] FilterSetup read_filter(std::optional<std::string_view> value);

}  // namespace quorvet::log
