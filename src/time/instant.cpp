#include "time/instant.hpp"

#include <cassert>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>

#include "time/calendar.hpp"

namespace quorvet::time {
namespace {

// The instant range in seconds: kMinYear-01-01T00:00:00 through kMaxYear-12-31T23:59:59.
constexpr std::int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kMaxSeconds = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;

constexpr unsigned kMinutesPerDay = 24 * 60;
constexpr unsigned kFractionDigits = 9;

// ---------------------------------------------------------------------------------------------
// Writing

// Years 0..9999 take exactly four digits; any other year a sign and at least four digits.
char* put_year(char* out, std::int64_t year) noexcept {
  if (year < 0 || year > 9999) *out++ = year < 0 ? '-' : '+';
  const std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  char digits[std::numeric_limits<std::uint64_t>::digits10 + 1];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
  assert(ec == std::errc{});
  const auto count = static_cast<std::size_t>(end - digits);
  for (std::size_t i = count; i < 4; ++i) *out++ = '0';
  std::memcpy(out, digits, count);
  return out + count;
}

// Writes "YYYY-MM-DDTHH:MM:SS" and returns the end; `nanos` receives the fraction to write
// (a leap second is written as second 60 with its count less one second).
char* put_date_time(char* out, Instant instant, std::uint32_t& nanos) noexcept {
  const auto [days, second_of_day] = split_days(instant.seconds);
  const CivilDate date = civil_from_days(days);
  auto second = static_cast<unsigned>(second_of_day % 60);
  nanos = instant.nanos;
  if (nanos >= kNanosPerSecond) {
    assert(second == 59 && nanos < 2 * kNanosPerSecond);
    second = kLeapSecond;
    nanos -= kNanosPerSecond;
  }
  out = put_year(out, date.year);
  *out++ = '-';
  out = put_two_digits(out, date.month);
  *out++ = '-';
  out = put_two_digits(out, date.day);
  *out++ = 'T';
  out = put_two_digits(out, static_cast<unsigned>(second_of_day / 3600));
  *out++ = ':';
  out = put_two_digits(out, static_cast<unsigned>(second_of_day / 60 % 60));
  *out++ = ':';
  return put_two_digits(out, second);
}

// Writes "." and the leading `digits` of the nine-digit nanosecond count.
char* put_fraction(char* out, std::uint32_t nanos, unsigned digits) noexcept {
  *out++ = '.';
  for (unsigned i = digits; i < kFractionDigits; ++i) nanos /= 10;
  for (unsigned i = digits; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  return out + digits;
}

// Enough for a sign, a 20-digit year and the rest of the longest form.
constexpr std::size_t kWrittenMax = 64;

// ---------------------------------------------------------------------------------------------
// Reading
//
// The relaxed grammar, where "ws" is any run of Unicode White_Space characters:
//   ws year ws "-" ws month ws "-" ws day ("T" | "t" | " ") ws hour ws ":" ws minute ws ":" ws
//   second ["." digit+] ws zone ws
//   year   = ("+" | "-") digit+  |  1*4digit
//   zone   = "UTC" (any case) | "Z" | "z" | ("+" | "-" | U+2212) 2digit *(":" | ws) 2digit
// Month, day, hour, minute and second take one or two digits. Ranges are checked only once the
// whole text has matched, so a syntax failure is reported before a range failure; the year's
// 32-bit limit and a zone minute beginning with 6 to 9 are met while reading.

bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// Byte length of the White_Space character at `pos`, or 0 when there is none.
std::size_t white_space_length(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
  };
  const unsigned lead = byte(0);
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) return 1;
  switch (lead) {
    case 0xC2:  // U+0085, U+00A0
      return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    case 0xE1:  // U+1680
      return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2:
      if (byte(1) == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        const unsigned last = byte(2);
        return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF ? 3 : 0;
      }
      return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";  // U+2212 MINUS SIGN

struct Fields {
  CivilDateTime local;
  std::uint32_t nanos = 0;
  int offset_sign = 1;
  unsigned offset_hours = 0;
  unsigned offset_minutes = 0;
};

// A cursor over the text. Each read_* consumes one part or records why it could not and
// returns false; the first failure ends the reading.
class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  [[nodiscard]] TimestampError error() const noexcept { return error_; }

  bool read(Fields& f) noexcept {
    skip_white_space();
    CivilDateTime& t = f.local;
    if (!read_year(t.year) || !read_hyphen() || !read_number(2, t.month) || !read_hyphen() ||
        !read_number(2, t.day) || !read_separator()) {
      return false;
    }
    skip_white_space();
    if (!read_number(2, t.hour) || !read_colon() || !read_number(2, t.minute) || !read_colon() ||
        !read_number(2, t.second) || !read_fraction(f.nanos)) {
      return false;
    }
    skip_white_space();
    if (!read_zone(f)) return false;
    skip_white_space();
    return at_end() || fail(TimestampError::trailing_input);
  }

 private:
  [[nodiscard]] bool at_end() const noexcept { return pos_ == text_.size(); }
  [[nodiscard]] unsigned char peek() const noexcept { return static_cast<unsigned char>(text_[pos_]); }

  bool fail(TimestampError error) noexcept {
    error_ = error;
    return false;
  }
  // The expected part is not here: either the text ended or something else stands here.
  bool fail_missing() noexcept {
    return fail(at_end() ? TimestampError::premature_end : TimestampError::invalid_characters);
  }

  void skip_white_space() noexcept {
    while (const std::size_t length = white_space_length(text_, pos_)) pos_ += length;
  }

  bool read_char(char expected) noexcept {
    if (at_end() || peek() != static_cast<unsigned char>(expected)) return fail_missing();
    ++pos_;
    return true;
  }
  bool read_either(char upper, char lower) noexcept {
    if (at_end() || (peek() != static_cast<unsigned char>(upper) &&
                     peek() != static_cast<unsigned char>(lower))) {
      return fail_missing();
    }
    ++pos_;
    return true;
  }
  // White space, `mark`, white space: the separators inside the date and inside the time.
  bool read_mark(char mark) noexcept {
    skip_white_space();
    if (!read_char(mark)) return false;
    skip_white_space();
    return true;
  }
  bool read_hyphen() noexcept { return read_mark('-'); }
  bool read_colon() noexcept { return read_mark(':'); }
  bool read_separator() noexcept {
    if (at_end() || (peek() != 'T' && peek() != 't' && peek() != ' ')) return fail_missing();
    ++pos_;
    return true;
  }

  // One to `max_digits` decimal digits.
  template <typename Number>
  bool read_number(std::size_t max_digits, Number& value) noexcept {
    if (at_end() || !is_digit(peek())) return fail_missing();
    value = 0;
    for (std::size_t i = 0; i < max_digits && !at_end() && is_digit(peek()); ++i, ++pos_) {
      value = static_cast<Number>(value * 10 + (peek() - '0'));
    }
    return true;
  }

  bool read_year(std::int64_t& year) noexcept {
    if (at_end()) return fail(TimestampError::premature_end);
    const unsigned char sign = peek();
    if (sign != '+' && sign != '-') return read_number(4, year);
    ++pos_;
    if (at_end() || !is_digit(peek())) return fail_missing();
    const std::int64_t limit = sign == '-' ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                           : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    std::int64_t magnitude = 0;
    for (; !at_end() && is_digit(peek()); ++pos_) {
      if (magnitude <= limit) magnitude = magnitude * 10 + (peek() - '0');  // stays far below 2^63
    }
    if (magnitude > limit) return fail(TimestampError::out_of_range);
    year = sign == '-' ? -magnitude : magnitude;
    return true;
  }

  // Optional "." and digits; the first nine give the nanoseconds, the rest are dropped unrounded.
  bool read_fraction(std::uint32_t& nanos) noexcept {
    if (at_end() || peek() != '.') return true;
    ++pos_;
    if (at_end() || !is_digit(peek())) return fail_missing();
    unsigned digits = 0;
    for (; !at_end() && is_digit(peek()); ++pos_) {
      if (digits < kFractionDigits) {
        nanos = nanos * 10 + (peek() - '0');
        ++digits;
      }
    }
    for (; digits < kFractionDigits; ++digits) nanos *= 10;
    return true;
  }

  bool read_zone(Fields& f) noexcept {
    if (at_end()) return fail(TimestampError::premature_end);
    switch (peek()) {
      case 'Z':
      case 'z':
        ++pos_;
        return true;
      case 'U':
      case 'u':
        ++pos_;
        return read_either('T', 't') && read_either('C', 'c');
      case '+':
        ++pos_;
        return read_offset(f);
      case '-':
        ++pos_;
        f.offset_sign = -1;
        return read_offset(f);
      default:
        if (!text_.substr(pos_).starts_with(kUnicodeMinus)) return fail(TimestampError::invalid_characters);
        pos_ += kUnicodeMinus.size();
        f.offset_sign = -1;
        return read_offset(f);
    }
  }

  // Two hour digits, any run of colons and white space, two minute digits.
  bool read_offset(Fields& f) noexcept {
    unsigned first = 0;
    unsigned second = 0;
    if (!read_digit(first) || !read_digit(second)) return false;
    f.offset_hours = first * 10 + second;
    for (;;) {
      if (!at_end() && peek() == ':') {
        ++pos_;
      } else if (const std::size_t length = white_space_length(text_, pos_)) {
        pos_ += length;
      } else {
        break;
      }
    }
    if (!at_end() && peek() >= '6' && peek() <= '9') return fail(TimestampError::out_of_range);
    if (!read_digit(first) || !read_digit(second)) return false;
    f.offset_minutes = first * 10 + second;
    return true;
  }

  bool read_digit(unsigned& digit) noexcept {
    if (at_end() || !is_digit(peek())) return fail_missing();
    digit = peek() - '0';
    ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  TimestampError error_ = TimestampError::invalid_characters;
};

// The form this program writes, "YYYY-MM-DDTHH:MM:SS" with a fraction of one to nine digits or
// none, then "Z", read without the relaxed grammar's care for white space and signs: nearly every
// timestamp of a data file has it. False, with `f` untouched, for any other text, which the
// Reader then reads as it would have anyway; on this form the Reader would fill `f` the same.
bool read_written_form(std::string_view text, Fields& f) noexcept {
  constexpr std::size_t kPlainLength = 20;  // "2025-03-14T07:30:12Z"
  if (text.size() < kPlainLength || text.size() > kPlainLength + 1 + kFractionDigits || text.back() != 'Z') {
    return false;
  }
  const auto* c = reinterpret_cast<const unsigned char*>(text.data());
  constexpr std::size_t kDigitAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
  for (std::size_t at : kDigitAt)
    if (!is_digit(c[at])) return false;
  if (c[4] != '-' || c[7] != '-' || c[10] != 'T' || c[13] != ':' || c[16] != ':') return false;
  std::uint32_t nanos = 0;
  const std::size_t fraction_end = text.size() - 1;
  if (fraction_end != 19) {
    if (c[19] != '.' || fraction_end == 20) return false;
    for (std::size_t i = 20; i < fraction_end; ++i) {
      if (!is_digit(c[i])) return false;
      nanos = nanos * 10 + (c[i] - '0');
    }
    for (std::size_t digits = fraction_end - 20; digits < kFractionDigits; ++digits) nanos *= 10;
  }
  const auto two = [c](std::size_t at) { return static_cast<unsigned>((c[at] - '0') * 10 + (c[at + 1] - '0')); };
  f.local.year = two(0) * 100 + two(2);
  f.local.month = two(5);
  f.local.day = two(8);
  f.local.hour = two(11);
  f.local.minute = two(14);
  f.local.second = two(17);
  f.nanos = nanos;
  return true;
}

bool in_range(const Fields& f) noexcept {
  return f.local.year >= kMinYear && f.local.year <= kMaxYear && is_valid(f.local) &&
         f.offset_hours * 60 + f.offset_minutes < kMinutesPerDay;
}

}  // namespace

std::expected<Instant, std::string_view> utc_now() noexcept {
  timespec now{};
  // CLOCK_REALTIME cannot fail with these arguments; a failure is reported like a clock set
  // before the epoch, the one way this clock can be unusable here.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
    return std::unexpected(std::string_view{"system time before Unix epoch"});
  }
  return Instant{now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
}

std::string_view message(TimestampError error) noexcept {
  switch (error) {
    case TimestampError::invalid_characters:
      return "input contains invalid characters";
    case TimestampError::premature_end:
      return "premature end of input";
    case TimestampError::trailing_input:
      return "trailing input";
    case TimestampError::out_of_range:
      return "input is out of range";
    case TimestampError::impossible:
      return "no possible date and time matching input";
  }
  return "input contains invalid characters";
}

std::expected<Instant, TimestampError> parse_rfc3339(std::string_view text) noexcept {
  Fields f;
  if (!read_written_form(text, f)) {
    Reader reader(text);
    if (!reader.read(f)) return std::unexpected(reader.error());
  }
  if (!in_range(f)) return std::unexpected(TimestampError::out_of_range);

  // A leap second is held as second 59 with a nanosecond count of a second or more.
  const bool leap = f.local.second == kLeapSecond;
  if (leap) f.local.second = 59;
  const std::int64_t offset = f.offset_hours * 3600 + f.offset_minutes * 60;
  const std::int64_t utc = to_unix_seconds(f.local) - f.offset_sign * offset;
  if (utc < kMinSeconds || utc > kMaxSeconds) return std::unexpected(TimestampError::impossible);
  return Instant{utc, f.nanos + (leap ? kNanosPerSecond : 0)};
}

char* put_rfc3339(char* out, Instant instant) noexcept {
  std::uint32_t nanos = 0;
  out = put_date_time(out, instant, nanos);
  if (nanos != 0) {
    const unsigned digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
    out = put_fraction(out, nanos, digits);
  }
  *out++ = 'Z';
  return out;
}

void append_rfc3339(std::string& out, Instant instant) {
  static_assert(kRfc3339Max <= kWrittenMax);
  char buffer[kWrittenMax];
  out.append(buffer, put_rfc3339(buffer, instant));
}

void append_rfc3339_micros(std::string& out, Instant instant) {
  char buffer[kWrittenMax];
  std::uint32_t nanos = 0;
  char* end = put_date_time(buffer, instant, nanos);
  end = put_fraction(end, nanos, 6);
  *end++ = 'Z';
  out.append(buffer, end);
}

}  // namespace quorvet::time
