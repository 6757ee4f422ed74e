/*
 * Turns the log filter's text into a list of directives and decides from that list whether an
 * event or span is logged. read_filter passes the value to parse_filter, which cuts it at commas,
 * has parse_directive read each piece and hands the result to Filter::add. add keeps the order
 * that Filter::enabled relies on, since enabled stops at the first directive that applies. One bad
 * piece rejects the whole value.
 */
#include "log/filter.hpp"

#include <algorithm>
#include <charconv>

#include "log/format.hpp"
#include "utf8.hpp"

namespace quorvet::log {
namespace {

constexpr std::string_view kFieldListOpen = "[{";
constexpr std::string_view kFieldListClose = "}]";

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Folds only A to Z, by adding 32 ('W', 87, becomes 'w', 119), so the result does not depend
    // on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// A decimal number with an optional leading "+", as the level numbers are written. Nothing when
// the text is not one, or is too large to matter.
std::optional<unsigned> parse_level_number(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for unsigned sets ec. parse_level_filter then tries it as a name and ends
  // with invalid_level.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Orders directives from most to least specific: with a target before without, the longer target
// first, then more field names first; remaining ties by target text and field names, so that two
// directives compare equivalent exactly when their targets and field names are equal.
bool more_specific(const Directive& a, const Directive& b) noexcept {
  if (a.target.has_value() != b.target.has_value()) return a.target.has_value();
  if (a.target && a.target->size() != b.target->size()) return a.target->size() > b.target->size();
  if (a.fields.size() != b.fields.size()) return a.fields.size() > b.fields.size();
  if (a.target != b.target) return a.target < b.target;
  // Names compare in the order written, so the lists x,y and y,x make two separate directives.
  return a.fields < b.fields;
}

// With no names this is true for every event, so a directive without a field list applies by its
// target alone.
bool carries_all(std::span<const std::string> names, std::span<const Field> fields) noexcept {
  return std::ranges::all_of(names, [&](const std::string& name) {
    return name == "message" ||
           std::ranges::any_of(fields, [&](const Field& f) { return f.name == name; });
  });
}

}  // namespace

std::string_view message(DirectiveError error) noexcept {
  switch (error) {
    case DirectiveError::too_many_equals:
      return "invalid filter directive: too many '=' in filter directive, expected 0 or 1";
    case DirectiveError::too_many_field_lists:
      return "invalid filter directive: too many '[{' in filter directive, expected 0 or 1";
    case DirectiveError::unterminated_fields:
      return "invalid filter directive: expected fields list to end with '}]'";
    case DirectiveError::invalid_level:
      return "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
             "\"debug\", \"trace\", or a number 0-5";
  }
  return "";
}

std::expected<LevelFilter, DirectiveError> parse_level_filter(std::string_view text) noexcept {
  // The written numbers run opposite to the enum's values (1 is error, whose value is 4), so they
  // are mapped case by case; a cast would give the wrong level.
  if (auto number = parse_level_number(text)) {
    switch (*number) {
      case 0: return LevelFilter::off;
      case 1: return LevelFilter::error;
      case 2: return LevelFilter::warn;
      case 3: return LevelFilter::info;
      case 4: return LevelFilter::debug;
      case 5: return LevelFilter::trace;
      default: return std::unexpected(DirectiveError::invalid_level);
    }
  }
  if (text.empty()) return LevelFilter::error;
  struct Name {
    std::string_view text;
    LevelFilter level;
  };
  static constexpr Name kNames[] = {
      {"off", LevelFilter::off},   {"error", LevelFilter::error}, {"warn", LevelFilter::warn},
      {"info", LevelFilter::info}, {"debug", LevelFilter::debug}, {"trace", LevelFilter::trace},
  };
  for (const Name& name : kNames)
    if (iequals_ascii(text, name.text)) return name.level;
  return std::unexpected(DirectiveError::invalid_level);
}

// Grammar of one piece:
//   piece  = level | target | left "=" level
//   left   = target [ "[{" names "}]" ]     names: separated by ",", empty ones dropped
// An empty target stands for no target.
std::expected<Directive, DirectiveError> parse_directive(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    // Without "=", a word that is no level becomes a target at trace. A misspelt "inof" is
    // therefore accepted as a target, while "server=inof" fails with invalid_level.
    if (auto level = parse_level_filter(piece)) return Directive{std::nullopt, {}, *level};
    return Directive{std::string(piece), {}, LevelFilter::trace};
  }
  if (piece.find('=', equals + 1) != std::string_view::npos)
    return std::unexpected(DirectiveError::too_many_equals);

  std::string_view left = piece.substr(0, equals);
  Directive directive;
  const std::size_t open = left.find(kFieldListOpen);
  if (open != std::string_view::npos) {
    if (left.find(kFieldListOpen, open + kFieldListOpen.size()) != std::string_view::npos)
      return std::unexpected(DirectiveError::too_many_field_lists);
    std::string_view list = left.substr(open + kFieldListOpen.size());
    // The list has to end right before the "=", so "a[{x}]b=info" is rejected here.
    if (!list.ends_with(kFieldListClose)) return std::unexpected(DirectiveError::unterminated_fields);
    list.remove_suffix(kFieldListClose.size());
    while (!list.empty()) {
      // min() turns "not found" into the list's size, so the last name takes the same path. "x,,y"
      // gives x, then an empty name that is dropped, then y.
      const std::size_t comma = std::min(list.find(','), list.size());
      if (comma > 0) directive.fields.emplace_back(list.substr(0, comma));
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
    left = left.substr(0, open);
  }
  // "[{x}]=debug" leaves nothing here, so its directive applies to every target.
  if (!left.empty()) directive.target = std::string(left);

  auto level = parse_level_filter(piece.substr(equals + 1));
  if (!level) return std::unexpected(level.error());
  directive.level = *level;
  return directive;
}

Filter Filter::default_filter() {
  Filter filter;
  filter.add(Directive{std::nullopt, {}, LevelFilter::info});
  return filter;
}

void Filter::add(Directive directive) {
  auto at = std::ranges::lower_bound(directives_, directive, more_specific);
  // lower_bound stops at the first directive that is not more specific than the new one. If the
  // new one is not more specific either, the two are equivalent.
  if (at != directives_.end() && !more_specific(directive, *at)) {
    *at = std::move(directive);  // same target and field names: the later one wins
  } else {
    directives_.insert(at, std::move(directive));
  }
}

bool Filter::enabled(Level level, std::string_view target, std::span<const Field> fields,
                     bool is_span) const noexcept {
  for (const Directive& d : directives_) {
    if (d.target && !target.starts_with(*d.target)) continue;
    if (!is_span && !carries_all(d.fields, fields)) continue;
    // The first match decides even when it refuses: with "info,server=warn", an info event (2)
    // from "server" fails against warn (3) and the general info directive is not consulted. off
    // (5) lies above error (4), so no level reaches it.
    return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(d.level);
  }
  return false;
}

std::optional<Level> Filter::most_verbose() const noexcept {
  std::optional<Level> most;
  for (const Directive& d : directives_) {
    // off has no counterpart in Level, so it must be skipped before the cast; the other values are
    // the same in both enums.
    if (d.level == LevelFilter::off) continue;
    const auto level = static_cast<Level>(d.level);
    if (!most || level < *most) most = level;
  }
  return most;
}

std::expected<Filter, DirectiveError> parse_filter(std::string_view value) {
  Filter filter;
  for (;;) {
    const std::size_t comma = std::min(value.find(','), value.size());
    auto directive = parse_directive(value.substr(0, comma));
    if (!directive) return std::unexpected(directive.error());
    filter.add(std::move(*directive));
    // The text after the last comma is a piece too, even when empty. "info," first adds info, then
    // an empty piece that reads as error without a target and replaces it.
    if (comma == value.size()) return filter;
    value.remove_prefix(comma + 1);
  }
}

FilterSetup read_filter(std::optional<std::string_view> value) {
  // Unset differs from set but empty: an empty value is parsed and gives one directive, error for
  // every target.
  if (!value) return {Filter::default_filter(), {}};
  std::string warning = "Ignoring `";
  warning.append(kFilterVariable);
  if (!is_valid_utf8(*value)) {
    warning.append("`: environment variable was not valid unicode: ");
    append_quoted(warning, *value, SingleQuote::escape);
    warning.push_back('\n');
    return {Filter::default_filter(), std::move(warning)};
  }
  auto filter = parse_filter(*value);
  if (filter) return {std::move(*filter), {}};
  warning.push_back('=');
  append_quoted(warning, *value);
  warning.append("`: ").append(message(filter.error())).push_back('\n');
  // A filter without directives enables nothing, so a value that fails to parse silences the log,
  // whereas one that is not UTF-8 falls back to the default filter.
  return {Filter{}, std::move(warning)};
}

}  // namespace quorvet::log
