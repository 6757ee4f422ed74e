// HTTP dates. Three forms are read, all case-sensitive and without surrounding white space:
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT"   (obsolete; two-digit year)
//   asctime      "Sun Nov  6 08:49:37 1994"         (obsolete; day padded with a space)
// Only IMF-fixdate is written. The day name must be a valid one of the form's kind; whether it
// agrees with the date is not checked.

#include <array>
#include <cassert>
#include <cstring>

#include "time/calendar.hpp"
#include "time/instant.hpp"

namespace quorvet::time {
namespace {

constexpr std::array<std::string_view, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::size_t kFixdateLength = 29;   // "Sun, 06 Nov 1994 08:49:37 GMT"
constexpr std::size_t kAsctimeLength = 24;   // "Sun Nov  6 08:49:37 1994"
constexpr std::size_t kRfc850Tail = 22;      // "06-Nov-94 08:49:37 GMT" after "Sunday, "
static_assert(kMinHttpDateSeconds == days_from_civil(0, 1, 1) * kSecondsPerDay);
static_assert(kMaxHttpDateSeconds == days_from_civil(10'000, 1, 1) * kSecondsPerDay - 1);
constexpr std::int32_t kTwoDigitYearFuture = 50;  // two-digit years reach at most this far ahead

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

std::optional<unsigned> digits_at(std::string_view text, std::size_t pos, std::size_t count) noexcept {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[pos + i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[pos + i] - '0');
  }
  return value;
}

// 1..12 for the three-letter month name at `pos`.
std::optional<unsigned> month_at(std::string_view text, std::size_t pos) noexcept {
  const std::string_view name = text.substr(pos, 3);
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (kMonthNames[i] == name) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) noexcept {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// "HH:MM:SS" at `pos`.
bool read_time_of_day(std::string_view text, std::size_t pos, CivilDateTime& t) noexcept {
  const auto hour = digits_at(text, pos, 2);
  const auto minute = digits_at(text, pos + 3, 2);
  const auto second = digits_at(text, pos + 6, 2);
  if (!hour || !minute || !second || text[pos + 2] != ':' || text[pos + 5] != ':') return false;
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  return true;
}

// Second 60 (a leap second) is accepted and counts as the first second of the next minute.
std::optional<std::int64_t> to_seconds(const CivilDateTime& t) noexcept {
  if (!is_valid(t)) return std::nullopt;
  return to_unix_seconds(t);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> parse_fixdate(std::string_view text) noexcept {
  if (text.size() != kFixdateLength) return std::nullopt;
  CivilDateTime t;
  const auto day = digits_at(text, 5, 2);
  const auto month = month_at(text, 8);
  const auto year = digits_at(text, 12, 4);
  if (!is_one_of(text.substr(0, 3), kShortDayNames) ||
      text.substr(3, 2) != ", " || !day || text[7] != ' ' || !month || text[11] != ' ' || !year ||
      text[16] != ' ' || !read_time_of_day(text, 17, t) || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  t.year = *year;
  t.month = *month;
  t.day = *day;
  return to_seconds(t);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> parse_rfc850(std::string_view text, std::int32_t current_year) noexcept {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || !is_one_of(text.substr(0, comma), kLongDayNames)) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(comma + 1);
  if (rest.size() != 1 + kRfc850Tail || rest[0] != ' ') return std::nullopt;
  CivilDateTime t;
  const auto day = digits_at(rest, 1, 2);
  const auto month = month_at(rest, 4);
  const auto year = digits_at(rest, 8, 2);
  if (!day || rest[3] != '-' || !month || rest[7] != '-' || !year || rest[10] != ' ' ||
      !read_time_of_day(rest, 11, t) || rest.substr(19) != " GMT") {
    return std::nullopt;
  }
  // A two-digit year is the year with those last digits that lies no more than fifty years
  // ahead of the current one and less than fifty behind it.
  std::int64_t full_year = current_year - current_year % 100 + static_cast<std::int64_t>(*year);
  if (full_year > current_year + kTwoDigitYearFuture) full_year -= 100;
  if (full_year <= current_year + kTwoDigitYearFuture - 100) full_year += 100;
  t.year = full_year;
  t.month = *month;
  t.day = *day;
  return to_seconds(t);
}

// "Sun Nov  6 08:49:37 1994"; the day is two digits or a space and one digit.
std::optional<std::int64_t> parse_asctime(std::string_view text) noexcept {
  if (text.size() != kAsctimeLength) return std::nullopt;
  CivilDateTime t;
  const auto month = month_at(text, 4);
  const auto day = text[8] == ' ' ? digits_at(text, 9, 1) : digits_at(text, 8, 2);
  const auto year = digits_at(text, 20, 4);
  if (!is_one_of(text.substr(0, 3), kShortDayNames) || text[3] != ' ' || !month || text[7] != ' ' ||
      !day || text[10] != ' ' || !read_time_of_day(text, 11, t) || text[19] != ' ' || !year) {
    return std::nullopt;
  }
  t.year = *year;
  t.month = *month;
  t.day = *day;
  return to_seconds(t);
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text, std::int32_t current_year) noexcept {
  if (text.size() == kFixdateLength && text[3] == ',') return parse_fixdate(text);
  if (text.size() == kAsctimeLength && text[3] == ' ') return parse_asctime(text);
  return parse_rfc850(text, current_year);
}

std::optional<std::int64_t> parse_http_date(std::string_view text) noexcept {
  const auto now = utc_now();
  const std::int64_t days = split_days(now ? now->seconds : 0).days;
  return parse_http_date(text, static_cast<std::int32_t>(civil_from_days(days).year));
}

void append_http_date(std::string& out, std::int64_t unix_seconds) {
  assert(unix_seconds >= kMinHttpDateSeconds && unix_seconds <= kMaxHttpDateSeconds);
  const auto [days, second_of_day] = split_days(unix_seconds);
  const CivilDate date = civil_from_days(days);
  const auto weekday = static_cast<std::size_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  const auto year = static_cast<unsigned>(date.year);

  char buffer[kFixdateLength];
  char* p = buffer;
  std::memcpy(p, kShortDayNames[weekday].data(), 3);
  p += 3;
  *p++ = ',';
  *p++ = ' ';
  p = put_two_digits(p, date.day);
  *p++ = ' ';
  std::memcpy(p, kMonthNames[date.month - 1].data(), 3);
  p += 3;
  *p++ = ' ';
  p = put_two_digits(p, year / 100);
  p = put_two_digits(p, year % 100);
  *p++ = ' ';
  p = put_two_digits(p, static_cast<unsigned>(second_of_day / 3600));
  *p++ = ':';
  p = put_two_digits(p, static_cast<unsigned>(second_of_day / 60 % 60));
  *p++ = ':';
  p = put_two_digits(p, static_cast<unsigned>(second_of_day % 60));
  std::memcpy(p, " GMT", 4);
  p += 4;
  assert(p == buffer + kFixdateLength);
  out.append(buffer, p);
}

}  // namespace quorvet::time
