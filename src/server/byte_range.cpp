/*
 * Turns a range header value into one of three outcomes for a file of known size. The text is
 * first split at commas and parsed into specs without looking at the size; each spec is then
 * clamped to the file, and one failure at either step makes the whole header unsatisfiable.
 * Several ranges are sorted and checked for overlap, but their positions are not returned. The
 * append functions write the matching response values and expect a range already resolved.
 */
#include "server/byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace quorvet::server {
namespace {

constexpr std::string_view kUnitPrefix = "bytes=";

bool is_white_space(char c) noexcept { return c == ' ' || c == '\t'; }

// A decimal number: one or more digits, no sign, no leading zero except "0" itself, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" is caught by the end check;
  // a value past 64 bits is caught by the error.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One part between commas: at most one white-space character, none at the end; after the
// leading white space, FIRST-LAST, FIRST- or -SUFFIX.
std::optional<RangeSpec> parse_part(std::string_view part) noexcept {
  if (part.empty() || is_white_space(part.back())) return std::nullopt;
  // Counts the whole part, so " 0-5" passes while two leading spaces fail. A single space further
  // in, as in "0 -5", passes here but fails in parse_number.
  if (std::count_if(part.begin(), part.end(), is_white_space) > 1) return std::nullopt;
  if (is_white_space(part.front())) part.remove_prefix(1);

  const std::size_t dash = part.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view before = part.substr(0, dash);
  const std::string_view after = part.substr(dash + 1);

  if (before.empty()) {
    const auto suffix = parse_number(after);
    if (!suffix || *suffix == 0) return std::nullopt;
    return RangeSpec{RangeSpec::Kind::suffix, *suffix, 0};
  }
  const auto first = parse_number(before);
  if (!first) return std::nullopt;
  if (after.empty()) return RangeSpec{RangeSpec::Kind::from, *first, 0};
  const auto last = parse_number(after);
  if (!last) return std::nullopt;
  return RangeSpec{RangeSpec::Kind::bounded, *first, *last};
}

// An empty file satisfies no spec: each case returns before computing size - 1, which would wrap
// at 0. With size 100, 90-200 becomes 90-99, and a suffix of 10 also gives 90-99.
std::optional<ByteRange> resolve(const RangeSpec& wanted, std::uint64_t size) noexcept {
  ByteRange range;
  switch (wanted.kind) {
    case RangeSpec::Kind::bounded:
      if (wanted.first >= size) return std::nullopt;
      range = {wanted.first, std::min(wanted.last, size - 1)};
      break;
    case RangeSpec::Kind::from:
      if (wanted.first >= size) return std::nullopt;
      range = {wanted.first, size - 1};
      break;
    case RangeSpec::Kind::suffix:
      if (wanted.first > size) return std::nullopt;
      range = {size - wanted.first, size - 1};
      break;
  }
  // Catches a reversed range such as 5-2, which the parser lets through.
  if (range.end < range.start) return std::nullopt;
  return range;
}

}  // namespace

std::optional<std::vector<RangeSpec>> parse_range_header(std::string_view value) {
  if (!value.starts_with(kUnitPrefix)) return std::nullopt;
  value.remove_prefix(kUnitPrefix.size());
  if (!value.empty() && is_white_space(value.front())) return std::nullopt;

  std::vector<RangeSpec> parts;
  while (true) {
    const std::size_t comma = value.find(',');
    // Without a comma, substr takes the rest. A trailing comma leaves an empty last part, which
    // parse_part refuses.
    const auto wanted = parse_part(value.substr(0, comma));
    if (!wanted) return std::nullopt;
    parts.push_back(*wanted);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return parts;
}

RangeResolution resolve_range_header(std::string_view value, std::uint64_t size) {
  const auto parts = parse_range_header(value);
  if (!parts) return {};

  std::vector<ByteRange> ranges;
  ranges.reserve(parts->size());
  for (const RangeSpec& wanted : *parts) {
    const auto range = resolve(wanted, size);
    if (!range) return {};
    ranges.push_back(*range);
  }
  if (ranges.size() == 1) return {RangeOutcome::single, ranges.front()};

  // Once sorted by start, comparing neighbours is enough to find an overlap. Ends are inclusive:
  // 0-4,5-9 passes, 0-5,5-9 does not.
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].start <= ranges[i - 1].end) return {};
  return {RangeOutcome::multiple, {}};
}

void append_content_range(std::string& out, ByteRange range, std::uint64_t size) {
  out.append("bytes ")
      .append(std::to_string(range.start))
      .append("-")
      .append(std::to_string(range.end))
      .append("/")
      .append(std::to_string(size));
}

void append_unsatisfied_content_range(std::string& out, std::uint64_t size) {
  out.append("bytes */").append(std::to_string(size));
}

}  // namespace quorvet::server
