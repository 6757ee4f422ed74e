#pragma once
// UTC instants with nanosecond resolution, their RFC 3339 text (relaxed reading, one written form),
// and the HTTP date forms. No knowledge of the rest of the program.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvet::time {

// A UTC date and time: whole seconds since 1970-01-01T00:00:00Z plus nanoseconds. A nanosecond count
// of 1'000'000'000 or more marks a leap second; it only occurs with second 59, and such an instant is
// written with second 60. Comparison is chronological (a leap second sorts after second 59).
// Years -262143 through 262142 are representable.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

inline constexpr std::int32_t kMinYear = -262143;
inline constexpr std::int32_t kMaxYear = 262142;

// The current time of the UTC clock, or the message "system time before Unix epoch".
[[nodiscard]] std::expected<Instant, std::string_view> utc_now() noexcept;

// Why a timestamp text was rejected; message() gives the exact reason text.
enum class TimestampError : std::uint8_t {
  invalid_characters,  // "input contains invalid characters"
  premature_end,       // "premature end of input"
  trailing_input,      // "trailing input"
  out_of_range,        // "input is out of range"
  impossible,          // "no possible date and time matching input"
};
[[nodiscard]] std::string_view message(TimestampError error) noexcept;

// Reads relaxed RFC 3339 text (white space around parts, "t" or space as separator, "UTC"/"z",
// offsets with or without ":", U+2212 as minus, leap second 60).
[[nodiscard]] std::expected<Instant, TimestampError> parse_rfc3339(std::string_view text) noexcept;

// Appends the one written form: "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z", years outside
// 0..9999 with a sign and at least four digits.
void append_rfc3339(std::string& out, Instant instant);
// The most bytes put_rfc3339() writes for an instant of the years kMinYear..kMaxYear: a sign, six
// digits of year, "-MM-DDTHH:MM:SS", a nine-digit fraction and "Z".
inline constexpr std::size_t kRfc3339Max = 33;
// Writes append_rfc3339()'s text at `out`, which has kRfc3339Max bytes of room, and returns its end.
char* put_rfc3339(char* out, Instant instant) noexcept;

// Appends the log's form: always six fraction digits, then "Z".
void append_rfc3339_micros(std::string& out, Instant instant);

// Reads an HTTP date (IMF-fixdate, or the obsolete RFC 850 and asctime forms) as seconds since
// the epoch; nothing when the text is none of them. Names are case-sensitive and the day must
// exist; a two-digit RFC 850 year is placed within 50 years of the UTC clock's current year.
[[nodiscard]] std::optional<std::int64_t> parse_http_date(std::string_view text) noexcept;

// The same with the current year given: a two-digit year becomes the year with those last
// digits from current_year - 49 through current_year + 50.
[[nodiscard]] std::optional<std::int64_t> parse_http_date(std::string_view text,
                                                          std::int32_t current_year) noexcept;

// The seconds an HTTP date can express: 0000-01-01T00:00:00Z through 9999-12-31T23:59:59Z.
inline constexpr std::int64_t kMinHttpDateSeconds = -62'167'219'200;
inline constexpr std::int64_t kMaxHttpDateSeconds = 253'402'300'799;

// Appends the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"). `unix_seconds` must lie in
// kMinHttpDateSeconds..kMaxHttpDateSeconds.
void append_http_date(std::string& out, std::int64_t unix_seconds);

}  // namespace quorvet::time
