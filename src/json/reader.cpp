#include "json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#if !defined(__cpp_lib_to_chars)
#include <locale.h>
#include <stdlib.h>
#endif

#include "hex.hpp"
#include "json/scan.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"

namespace quorvet::json {

namespace detail {
enum class SyntaxError : std::uint8_t {
  eof_value,
  eof_object,
  eof_list,
  eof_string,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode,
  control_character,
  key_must_be_string,
  lone_leading_surrogate,
  unexpected_end_of_hex_escape,
  trailing_comma,
  trailing_characters,
  recursion_limit,
};

struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 };
  Kind kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0.0;
};
}  // namespace detail

namespace {

// Byte classes inside a string.
enum StringByte : std::uint8_t { kPlain = 0, kQuote, kBackslash, kControl, kHigh };

constexpr std::array<std::uint8_t, 256> kStringByte = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kControl;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  t['"'] = kQuote;
  t['\\'] = kBackslash;
  return t;
}();

// Assigns `text` to `out`, allocating no more room than it needs when `out` must grow: assign()
// would make room for twice the old capacity, so each text of 16 to 29 bytes read into a new string
// would take a 31-byte block where one of its own size does. Kept strings outnumber all others.
void assign_exact(std::string& out, std::string_view text) {
  if (text.size() > out.capacity()) {
    out = std::string(text);
  } else {
    out.assign(text);
  }
}

inline bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

void append_utf8(std::string& out, unsigned cp) {
  char buf[4];
  int n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

// Reads the number in [first, last) as a double; result_out_of_range when it overflows, or when it
// underflows to zero. std::from_chars where the C++ library has it for floating point (libc++ 16
// has not), else strtod in the "C" locale, with the same outcomes.
std::errc parse_double(const char* first, const char* last, double& out) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, out).ec;
#else
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(first, last);
  errno = 0;
  const double value = ::strtod_l(text.c_str(), nullptr, c_locale);
  if (errno == ERANGE && (std::isinf(value) || value == 0)) return std::errc::result_out_of_range;
  out = value;
  return std::errc{};
#endif
}

// For a number text that parse_double found out of range: the position of the decimal point
// relative to the first significant digit, with the exponent applied. Positive means the magnitude
// overflowed a double; otherwise it underflowed (and reads as zero).
long long decimal_magnitude(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long index = 0, point = -1, lead = -1;
  for (; p != end && (is_digit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      point = index;
      continue;
    }
    if (*p != '0' && lead < 0) lead = index;
    ++index;
  }
  if (point < 0) point = index;
  long long exponent = 0;
  if (p != end) {  // 'e' or 'E'
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p != end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  return point - lead + exponent;
}

std::string_view syntax_message(detail::SyntaxError code) {
  using E = detail::SyntaxError;
  switch (code) {
    case E::eof_value: return "EOF while parsing a value";
    case E::eof_object: return "EOF while parsing an object";
    case E::eof_list: return "EOF while parsing a list";
    case E::eof_string: return "EOF while parsing a string";
    case E::expected_colon: return "expected `:`";
    case E::expected_list_comma_or_end: return "expected `,` or `]`";
    case E::expected_object_comma_or_end: return "expected `,` or `}`";
    case E::expected_ident: return "expected ident";
    case E::expected_value: return "expected value";
    case E::invalid_escape: return "invalid escape";
    case E::invalid_number: return "invalid number";
    case E::number_out_of_range: return "number out of range";
    case E::invalid_unicode: return "invalid unicode code point";
    case E::control_character:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case E::key_must_be_string: return "key must be a string";
    case E::lone_leading_surrogate: return "lone leading surrogate in hex escape";
    case E::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case E::trailing_comma: return "trailing comma";
    case E::trailing_characters: return "trailing characters";
    case E::recursion_limit: return "recursion limit exceeded";
  }
  return "";
}

std::string describe_number(const detail::Number& n);

}  // namespace

// ---- Rendering

std::string render_path(const std::vector<PathSegment>& path) {
  std::string out;
  bool first = true;
  for (const PathSegment& segment : path) {
    switch (segment.kind) {
      case PathSegment::Kind::key:
        if (!first) out.push_back('.');
        out.append(segment.key);
        break;
      case PathSegment::Kind::anonymous:
        if (!first) out.push_back('.');
        out.push_back('?');
        break;
      case PathSegment::Kind::index:
        out.push_back('[');
        append_uint(out, segment.index);
        out.push_back(']');
        break;
    }
    first = false;
  }
  return out;
}

std::string render_decode_message(const DecodeError& error) {
  std::string out;
  bool named = std::any_of(error.path.begin(), error.path.end(), [](const PathSegment& s) {
    return s.kind != PathSegment::Kind::anonymous;
  });
  if (named) {
    out = render_path(error.path);
    out.append(": ");
  }
  out.append(error.message);
  out.append(" at line ");
  append_uint(out, error.line);
  out.append(" column ");
  append_uint(out, error.column);
  return out;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out.append("\\u{");
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string describe_double(double value) {
  std::string out = "floating point `";
  append_double(out, value);
  out.push_back('`');
  return out;
}

namespace {
std::string describe_number(const detail::Number& n) {
  std::string out;
  switch (n.kind) {
    case detail::Number::Kind::u64:
      out = "integer `";
      append_uint(out, n.u);
      out.push_back('`');
      return out;
    case detail::Number::Kind::i64:
      out = "integer `";
      append_int(out, n.i);
      out.push_back('`');
      return out;
    case detail::Number::Kind::f64:
      return describe_double(n.d);
  }
  return out;
}
}  // namespace

// ---- Failures

Reader::Reader(std::string_view text, std::size_t max_depth) noexcept
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

void Reader::set_error(ErrorClass error_class, std::string message, const char* at) {
  error_.error_class = error_class;
  error_.message = std::move(message);
  error_.path.clear();
  // Line: 1 + line feeds before `at`; column: bytes between the last of them and `at`.
  std::size_t length = static_cast<std::size_t>(at - begin_);
  error_.line = 1 + static_cast<std::size_t>(std::count(begin_, at, '\n'));
  const void* last = length == 0 ? nullptr : memrchr(begin_, '\n', length);
  const char* line_start = last ? static_cast<const char*>(last) + 1 : begin_;
  error_.column = static_cast<std::size_t>(at - line_start);
}

// A failure noticed on the byte at the cursor, not yet consumed: the position names that byte
// (or the last byte, at the end of the text).
bool Reader::fail_syntax_at_peek(SyntaxError code) {
  set_error(ErrorClass::syntax, std::string(syntax_message(code)), p_ == end_ ? end_ : p_ + 1);
  return false;
}

// A failure noticed after consuming: the position names the last consumed byte.
bool Reader::fail_syntax_consumed(SyntaxError code) {
  set_error(ErrorClass::syntax, std::string(syntax_message(code)), p_);
  return false;
}

bool Reader::fail_data(std::string message) {
  set_error(ErrorClass::data, std::move(message), p_);
  return false;
}

bool Reader::fail_data_after_whitespace(std::string message) {
  (void)peek();
  return fail_data(std::move(message));
}

void Reader::add_key_segment(std::string_view key) {
  error_.path.insert(error_.path.begin(), PathSegment{PathSegment::Kind::key, std::string(key), 0});
}

void Reader::add_index_segment(std::size_t index) {
  error_.path.insert(error_.path.begin(), PathSegment{PathSegment::Kind::index, {}, index});
}

void Reader::add_anonymous_segment() {
  error_.path.insert(error_.path.begin(), PathSegment{});
}

// ---- Cursor and structure

int Reader::peek() noexcept {
  p_ = scan::skip_white_space(p_, end_);
  return p_ == end_ ? -1 : static_cast<unsigned char>(*p_);
}

bool Reader::enter() {
  if (depth_ + 1 > max_depth_) return fail_syntax_at_peek(SyntaxError::recursion_limit);
  ++depth_;
  ++p_;
  return true;
}

void Reader::leave() noexcept {
  --depth_;
  ++p_;
}

bool Reader::next_element(bool first, bool& more) {
  int c = peek();
  if (c == -1) return fail_syntax_at_peek(SyntaxError::eof_list);
  if (c == ']') {
    more = false;
    return true;
  }
  if (!first) {
    if (c != ',') return fail_syntax_at_peek(SyntaxError::expected_list_comma_or_end);
    ++p_;
    c = peek();
    if (c == ']') return fail_syntax_at_peek(SyntaxError::trailing_comma);
    if (c == -1) return fail_syntax_at_peek(SyntaxError::eof_value);
  }
  more = true;
  return true;
}

bool Reader::next_member(bool first, bool& more) {
  bool ok = true;
  int c = peek();
  if (c == -1) {
    ok = fail_syntax_at_peek(SyntaxError::eof_object);
  } else if (c == '}') {
    more = false;
  } else if (first) {
    ok = c == '"' || fail_syntax_at_peek(SyntaxError::key_must_be_string);
    more = true;
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == '}') {
      ok = fail_syntax_at_peek(SyntaxError::trailing_comma);
    } else if (c == -1) {
      ok = fail_syntax_at_peek(SyntaxError::eof_value);
    } else {
      ok = c == '"' || fail_syntax_at_peek(SyntaxError::key_must_be_string);
    }
    more = true;
  } else {
    ok = fail_syntax_at_peek(SyntaxError::expected_object_comma_or_end);
  }
  if (!ok) add_anonymous_segment();
  return ok;
}

bool Reader::read_key(std::string_view& key) {
  ++p_;
  if (scan_string<true>(key)) return true;
  add_anonymous_segment();
  return false;
}

bool Reader::read_colon() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return true;
  }
  return fail_syntax_at_peek(c == -1 ? SyntaxError::eof_object : SyntaxError::expected_colon);
}

bool Reader::close_fixed_array() {
  int c = peek();
  if (c == ']') {
    leave();
    return true;
  }
  if (c == -1) return fail_syntax_at_peek(SyntaxError::eof_list);
  if (c == ',') {
    ++p_;
    if (peek() == ']') return fail_syntax_at_peek(SyntaxError::trailing_comma);
  }
  return fail_syntax_at_peek(SyntaxError::trailing_characters);
}

// ---- Strings

template <bool kKeep>
bool Reader::scan_string(std::string_view& out) {
  const char* run = p_;
  bool escaped = false;  // the decoded text is being built in scratch_
  bool bad_utf8 = false;
  for (;;) {
    p_ = scan::skip_plain<scan::Stop::reader>(p_, end_);
    while (p_ != end_ && kStringByte[static_cast<unsigned char>(*p_)] == kPlain) ++p_;
    if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_string);
    switch (kStringByte[static_cast<unsigned char>(*p_)]) {
      case kQuote:
        if (!escaped) {
          out = std::string_view(run, static_cast<std::size_t>(p_ - run));
        } else if constexpr (kKeep) {
          scratch_.append(run, p_);
          out = scratch_;
        }
        ++p_;
        // Invalid UTF-8 is reported once the string is complete, at its closing quote.
        if (bad_utf8) return fail_syntax_consumed(SyntaxError::invalid_unicode);
        return true;
      case kBackslash:
        if constexpr (kKeep) {
          if (!escaped) scratch_.clear();
          scratch_.append(run, p_);
        }
        escaped = true;
        ++p_;
        if (!scan_escape<kKeep>()) return false;
        run = p_;
        break;
      case kControl:
        ++p_;
        return fail_syntax_consumed(SyntaxError::control_character);
      case kHigh: {
        const auto n = decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_))).length;
        if (n == 0) {
          bad_utf8 = true;
          ++p_;
        } else {
          p_ += n;
        }
        break;
      }
    }
  }
}

bool Reader::read_hex4(unsigned& value) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail_syntax_consumed(SyntaxError::eof_string);
  }
  value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(*p_++);
    if (digit < 0) return fail_syntax_consumed(SyntaxError::invalid_escape);
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// After a backslash: one escape. \u escapes must form a scalar value: a trailing surrogate alone,
// or a leading one not followed by a trailing one, is an error.
template <bool kKeep>
bool Reader::scan_escape() {
  if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_string);
  char decoded;
  switch (*p_++) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': {
      unsigned cp;
      if (!read_hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_syntax_consumed(SyntaxError::lone_leading_surrogate);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
          if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_string);
          if (*p_++ != expected) return fail_syntax_consumed(SyntaxError::unexpected_end_of_hex_escape);
        }
        unsigned low;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_syntax_consumed(SyntaxError::lone_leading_surrogate);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if constexpr (kKeep) append_utf8(scratch_, cp);
      return true;
    }
    default:
      return fail_syntax_consumed(SyntaxError::invalid_escape);
  }
  if constexpr (kKeep) scratch_.push_back(decoded);
  return true;
}

// ---- Scalars

bool Reader::read_keyword(int first) {
  ++p_;
  return read_literal(first == 'n' ? "ull" : first == 't' ? "rue" : "alse");
}

bool Reader::read_literal(const char* rest) {
  for (; *rest != '\0'; ++rest) {
    if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_value);
    if (*p_++ != *rest) return fail_syntax_consumed(SyntaxError::expected_ident);
  }
  return true;
}

// Grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?. Integers are held as u64 when
// non-negative and as i64 when negative, if they fit; all else (minus zero too) as a double,
// converted from the text with correct rounding.
bool Reader::read_number(Number& out) {
  const char* start = p_;
  bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_value);
  char first = *p_++;
  std::uint64_t significand = 0;
  bool too_long = false;  // more integer digits than a u64 holds
  bool nonzero = false;   // some digit of the mantissa is not 0
  if (first == '0') {
    if (p_ != end_ && is_digit(*p_)) return fail_syntax_at_peek(SyntaxError::invalid_number);
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; p_ != end_ && is_digit(*p_); ++p_) {
      auto digit = static_cast<std::uint64_t>(*p_ - '0');
      if (!too_long && significand > (kMax - digit) / 10) too_long = true;
      if (!too_long) significand = significand * 10 + digit;
    }
  } else {
    return fail_syntax_consumed(SyntaxError::invalid_number);
  }

  bool is_float = too_long;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    for (; p_ != end_ && is_digit(*p_); ++p_) nonzero |= *p_ != '0';
    if (p_ == digits) {
      return fail_syntax_at_peek(p_ == end_ ? SyntaxError::eof_value : SyntaxError::invalid_number);
    }
    is_float = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool positive_exponent = true;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) positive_exponent = *p_++ == '+';
    if (p_ == end_) return fail_syntax_consumed(SyntaxError::eof_value);
    char lead = *p_++;
    if (!is_digit(lead)) return fail_syntax_consumed(SyntaxError::invalid_number);
    // An exponent past 32 bits is out of range at once when it would make a non-zero number huge.
    std::int32_t exponent = lead - '0';
    bool exponent_overflow = false;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    while (p_ != end_ && is_digit(*p_)) {
      std::int32_t digit = *p_++ - '0';
      if (!exponent_overflow && exponent > (kMax - digit) / 10) {
        if (nonzero && positive_exponent) return fail_syntax_consumed(SyntaxError::number_out_of_range);
        exponent_overflow = true;
      }
      if (!exponent_overflow) exponent = exponent * 10 + digit;
    }
    is_float = true;
  }

  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::u64;
      out.u = significand;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (significand != 0 && significand <= kMinMagnitude) {
      out.kind = Number::Kind::i64;
      out.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(significand);
      return true;
    }
  }
  out.kind = Number::Kind::f64;
  if (parse_double(start, p_, out.d) == std::errc::result_out_of_range) {
    if (decimal_magnitude(start, p_) > 0) return fail_syntax_consumed(SyntaxError::number_out_of_range);
    out.d = negative ? -0.0 : 0.0;
  }
  return true;
}

// ---- Values

bool Reader::read_string(std::string& out, std::string_view expected) {
  std::string_view view;
  if (!read_string_view(view, expected)) return false;
  assign_exact(out, view);
  return true;
}

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
  int c = peek();
  if (c != '"') return reject_type(expected);
  ++p_;
  return scan_string<true>(out);
}

bool Reader::read_null(bool& is_null) {
  is_null = peek() == 'n';
  return !is_null || read_keyword('n');
}

bool Reader::reject_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
    case 't':
    case 'f':
      if (!read_keyword(c)) return false;
      found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '"': {
      ++p_;
      std::string_view text;
      if (!scan_string<true>(text)) return false;
      found = describe_string(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case -1: return fail_syntax_at_peek(SyntaxError::eof_value);
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!read_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_syntax_at_peek(SyntaxError::expected_value);
  }
  std::string message = "invalid type: ";
  message.append(found).append(", expected ").append(expected);
  // For an array or object the cursor is still on its bracket: the position is the byte before.
  return fail_data(std::move(message));
}

bool Reader::read_value(Value& out) {
  int c = peek();
  switch (c) {
    case -1: return fail_syntax_at_peek(SyntaxError::eof_value);
    case 'n':
    case 't':
    case 'f':
      if (!read_keyword(c)) return false;
      out = c == 'n' ? Value() : Value(c == 't');
      return true;
    case '"': {
      ++p_;
      std::string_view text;
      if (!scan_string<true>(text)) return false;
      out = Value(std::string(text));
      return true;
    }
    case '[': return read_array_value(out);
    case '{': return read_object_value(out);
    default: break;
  }
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_syntax_at_peek(SyntaxError::expected_value);
  Number n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case Number::Kind::u64: out = Value(n.u); break;
    case Number::Kind::i64: out = Value(n.i); break;
    case Number::Kind::f64: out = Value(n.d); break;
  }
  return true;
}

// Elements and members are gathered on stacks that the reader keeps from value to value, so each
// array or object allocates once, at its final size. Nested values push above and pop back before
// the enclosing one continues; a value is read into a local first, as the stack may move.
bool Reader::read_array_value(Value& out) {
  if (!enter()) return false;
  const std::size_t base = element_stack_.size();
  for (std::size_t index = 0;; ++index) {
    bool more;
    if (!next_element(index == 0, more)) return false;
    if (!more) break;
    Value element;
    if (!read_value(element)) {
      add_index_segment(index);
      return false;
    }
    element_stack_.push_back(std::move(element));
  }
  leave();
  auto first = element_stack_.begin() + static_cast<std::ptrdiff_t>(base);
  Value::Array elements(std::make_move_iterator(first), std::make_move_iterator(element_stack_.end()));
  element_stack_.erase(first, element_stack_.end());
  out = Value(std::move(elements));
  return true;
}

bool Reader::read_object_value(Value& out) {
  if (!enter()) return false;
  const std::size_t base = member_stack_.size();
  for (bool first = true;; first = false) {
    bool more;
    if (!next_member(first, more)) return false;
    if (!more) break;
    std::string_view key_view;
    if (!read_key(key_view)) return false;
    std::string key(key_view);
    if (!read_colon()) return false;
    Value value;
    if (!read_value(value)) {
      add_key_segment(key);
      return false;
    }
    member_stack_.push_back(Value::Member{std::move(key), std::move(value)});
  }
  leave();
  auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(base);
  Value::Object members(std::make_move_iterator(first), std::make_move_iterator(member_stack_.end()));
  member_stack_.erase(first, member_stack_.end());
  normalize_members(members);
  out = Value(std::move(members));
  return true;
}

// ---- Values as canonical compact text

// read_compact_value() hands over a text at least this long instead of copying it.
constexpr std::size_t kHandOverCompactBytes = 64 * 1024;

bool Reader::read_compact_value(std::string& out) {
  compact_value_.clear();
  if (!read_compact(compact_value_)) return false;
  if (compact_value_.size() >= kHandOverCompactBytes) {
    // A large value is handed over rather than copied: one copy fewer of it in memory while a
    // big body is read. The buffer starts again small for the values that follow.
    out = std::move(compact_value_);
    compact_value_ = std::string();
  } else {
    assign_exact(out, compact_value_);
  }
  return true;
}

bool Reader::read_compact(std::string& out) {
  int c = peek();
  switch (c) {
    case -1: return fail_syntax_at_peek(SyntaxError::eof_value);
    case 'n':
    case 't':
    case 'f':
      if (!read_keyword(c)) return false;
      out.append(c == 'n' ? "null" : c == 't' ? "true" : "false");
      return true;
    case '"': {
      ++p_;
      std::string_view text;
      if (!scan_string<true>(text)) return false;
      append_scanned_string(out, text);
      return true;
    }
    case '[': return read_compact_array(out);
    case '{': return read_compact_object(out);
    default: break;
  }
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_syntax_at_peek(SyntaxError::expected_value);
  const char* start = p_;
  Number n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    // An integer that fits is written in the digits it was read from.
    case Number::Kind::u64:
    case Number::Kind::i64: out.append(start, p_); break;
    case Number::Kind::f64: append_double(out, n.d); break;
  }
  return true;
}

// A string without escapes is a view into the text and holds no byte the writer would escape: it
// is copied as it stands. One with escapes was decoded into the scratch and is written escaped.
void Reader::append_scanned_string(std::string& out, std::string_view scanned) const {
  if (std::greater_equal<const char*>()(scanned.data(), begin_) && std::less_equal<const char*>()(scanned.data(), end_)) {
    out.push_back('"');
    out.append(scanned);
    out.push_back('"');
  } else {
    append_string(out, scanned);
  }
}

bool Reader::read_compact_array(std::string& out) {
  if (!enter()) return false;
  out.push_back('[');
  for (std::size_t index = 0;; ++index) {
    bool more = false;
    if (!next_element(index == 0, more)) return false;
    if (!more) break;
    if (index != 0) out.push_back(',');
    if (!read_compact(out)) {
      add_index_segment(index);
      return false;
    }
  }
  leave();
  out.push_back(']');
  return true;
}

// Members are written in the order read; an object that turns out out of order (or repeats a
// name) is reordered once it is closed, so objects already in order cost nothing more. A small
// object of plain members is read whole by read_plain_compact_object(); of any other, it reads the
// plain members that lead, and the loop here goes on after them.
bool Reader::read_compact_object(std::string& out) {
  if (!enter()) return false;
  const std::size_t object_start = out.size();
  const std::size_t keys_base = compact_keys_.size();
  const std::size_t first_member = compact_members_.size();
  bool ordered = true;
  if (read_plain_compact_object(out, ordered)) return true;
  for (bool first = compact_members_.size() == first_member;; first = false) {
    bool more;
    if (!next_member(first, more)) return false;
    if (!more) break;
    std::string_view key_view;
    if (!read_key(key_view)) return false;
    const std::size_t key_start = compact_keys_.size();
    compact_keys_.append(key_view);
    const auto key = [&] { return std::string_view(compact_keys_).substr(key_start, key_view.size()); };
    if (!read_colon()) return false;
    if (!first) {
      const CompactMember& previous = compact_members_.back();
      if (!(std::string_view(compact_keys_).substr(previous.key_start, previous.key_size) < key())) ordered = false;
      out.push_back(',');
    }
    const std::size_t text_start = out.size();
    // The view still holds the name: nothing since read_key() decoded a string.
    append_scanned_string(out, key_view);
    out.push_back(':');
    if (!read_compact(out)) {
      add_key_segment(key());
      return false;
    }
    compact_members_.push_back(CompactMember{key_start, key_view.size(), text_start, out.size()});
  }
  leave();
  out.push_back('}');
  if (!ordered) order_compact_members(out, object_start, first_member);
  compact_keys_.resize(keys_base);
  compact_members_.resize(first_member);
  return true;
}

namespace {

// The shape of most objects given as details: a few members, each a name and a scalar whose text
// is already canonical. Such an object is copied member by member into name order, without the
// names' copies and text rewrites of the general way.
constexpr std::size_t kPlainObjectMembers = 16;

// Sorts [first, last) by `before`, stably: an element moves back only past those it goes before.
// For the few members of most objects, cheaper than a general sort and its buffer.
template <typename Iterator, typename Before>
void insertion_sort(Iterator first, Iterator last, Before before) {
  if (first == last) return;
  for (Iterator it = first + 1; it != last; ++it) {
    const auto moving = *it;
    Iterator hole = it;
    for (; hole != first && before(moving, hole[-1]); --hole) *hole = hole[-1];
    *hole = moving;
  }
}

// One plain member, as places in the text: the name between its quotes and the value's text.
// Trivial, so that an array of them costs nothing to set up: most objects fill only a few.
struct PlainMember {
  const char* name_start;
  const char* value_start;
  std::size_t name_size;
  std::size_t value_size;

  [[nodiscard]] std::string_view name() const noexcept { return {name_start, name_size}; }
  [[nodiscard]] std::string_view value() const noexcept { return {value_start, value_size}; }
};

// After a string's opening quote: the byte after its closing quote when every byte between is
// plain or part of well-formed UTF-8, else nullptr (an escape, a control byte, bad UTF-8 or the
// end of the text). Such a string decodes to its own bytes and is written as it stands.
const char* skip_plain_string(const char* p, const char* end) noexcept {
  for (;;) {
    p = scan::skip_plain<scan::Stop::reader>(p, end);
    while (p != end && kStringByte[static_cast<unsigned char>(*p)] == kPlain) ++p;
    if (p == end) return nullptr;
    switch (kStringByte[static_cast<unsigned char>(*p)]) {
      case kQuote: return p + 1;
      case kHigh: {
        const auto n = decode_utf8(std::string_view(p, static_cast<std::size_t>(end - p))).length;
        if (n == 0) return nullptr;
        p += n;
        break;
      }
      default: return nullptr;
    }
  }
}

// At the first byte of a value: the byte after it when the value is a plain string, true, false,
// null, or an integer the writer would write in the same digits, else nullptr. Integers are held
// to 18 digits, which fit either way whatever their sign; "-0", fractions and exponents are read
// as doubles and rewritten, so they are not plain.
const char* skip_plain_scalar(const char* p, const char* end) noexcept {
  const auto literal = [&](std::string_view word) -> const char* {
    if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
    return p + word.size();
  };
  switch (*p) {
    case '"': return skip_plain_string(p + 1, end);
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: break;
  }
  const bool negative = *p == '-';
  const char* digits = p + negative;
  if (digits == end || !is_digit(*digits)) return nullptr;
  const char* q = digits + 1;
  if (*digits == '0') {
    if (negative) return nullptr;
  } else {
    while (q != end && is_digit(*q)) ++q;
  }
  if (q - digits > 18) return nullptr;
  if (q != end && (is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E')) return nullptr;
  return q;
}

// After an object's '{': its '}' when the object is well-formed and holds at most
// kPlainObjectMembers members, each a name that skip_plain_string() accepts and a value that
// skip_plain_scalar() accepts; else nullptr, at the first byte in doubt, whether or not the text is
// JSON. Either way the members taken whole are in `members`, their number in `count`, and `after`
// is the byte after the last of their values (`p` when there is none).
const char* scan_plain_object(const char* p, const char* end, PlainMember* members, std::size_t& count,
                              const char*& after) noexcept {
  count = 0;
  after = p;
  p = scan::skip_white_space(p, end);
  if (p != end && *p == '}') return p;
  for (;;) {
    if (p == end || *p != '"' || count == kPlainObjectMembers) return nullptr;
    const char* name = p + 1;
    p = skip_plain_string(name, end);
    if (p == nullptr) return nullptr;
    const std::string_view name_view(name, static_cast<std::size_t>(p - 1 - name));
    p = scan::skip_white_space(p, end);
    if (p == end || *p != ':') return nullptr;
    p = scan::skip_white_space(p + 1, end);
    if (p == end) return nullptr;
    const char* value = p;
    p = skip_plain_scalar(p, end);
    if (p == nullptr) return nullptr;
    members[count++] = PlainMember{name_view.data(), value, name_view.size(),
                                   static_cast<std::size_t>(p - value)};
    after = p;
    p = scan::skip_white_space(p, end);
    if (p == end) return nullptr;
    if (*p == '}') return p;
    if (*p != ',') return nullptr;
    p = scan::skip_white_space(p + 1, end);
  }
}

}  // namespace

// After an object's '{'. When scan_plain_object() takes the object whole, writes it in order of its
// names (byte order, the last of a repeated name kept) and closes it: returns true. Otherwise
// writes the '{' and the members it took, in the order given, registers them in compact_keys_ and
// compact_members_, clears `ordered` if they are out of order, and leaves the cursor after the
// last of them: all just as the general way would have after reading them, so it goes on from
// there, and finds and reports any failure itself. Returns false then, having reported nothing.
bool Reader::read_plain_compact_object(std::string& out, bool& ordered) {
  std::array<PlainMember, kPlainObjectMembers> members;  // only the first `count` are set
  std::size_t count = 0;
  const char* after = nullptr;
  const char* close = scan_plain_object(p_, end_, members.data(), count, after);
  const auto append_member = [&out](const PlainMember& m) {
    // The name's quotes are the bytes on either side of its view.
    out.append(m.name_start - 1, m.name_size + 2);
    out.push_back(':');
    out.append(m.value());
  };
  out.push_back('{');
  if (close == nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) {
        if (!(members[i - 1].name() < members[i].name())) ordered = false;
        out.push_back(',');
      }
      const std::size_t key_start = compact_keys_.size();
      compact_keys_.append(members[i].name());
      const std::size_t text_start = out.size();
      append_member(members[i]);
      compact_members_.push_back(CompactMember{key_start, members[i].name().size(), text_start, out.size()});
    }
    p_ = after;
    return false;
  }
  insertion_sort(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(count),
                 [](const PlainMember& a, const PlainMember& b) { return a.name() < b.name(); });
  bool written = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 != count && members[i + 1].name() == members[i].name()) continue;
    if (written) out.push_back(',');
    append_member(members[i]);
    written = true;
  }
  out.push_back('}');
  p_ = close;
  leave();
  return true;
}

// Objects of up to this many members are sorted in place; larger ones by std::stable_sort, which
// takes a buffer from the heap each time.
constexpr std::ptrdiff_t kInsertionSortMembers = 16;

// Rewrites the object at `object_start` with its members sorted by name (byte order), keeping of
// each name only the last given, as normalize_members() does for a Value.
void Reader::order_compact_members(std::string& out, std::size_t object_start, std::size_t first_member) {
  const auto first = compact_members_.begin() + static_cast<std::ptrdiff_t>(first_member);
  const auto name = [this](const CompactMember& m) {
    return std::string_view(compact_keys_).substr(m.key_start, m.key_size);
  };
  const auto before = [&](const CompactMember& a, const CompactMember& b) { return name(a) < name(b); };
  if (compact_members_.end() - first <= kInsertionSortMembers) {
    insertion_sort(first, compact_members_.end(), before);
  } else {
    std::stable_sort(first, compact_members_.end(), before);
  }
  compact_reorder_.assign(out, object_start);
  out.resize(object_start);
  out.push_back('{');
  bool written = false;
  for (auto it = first; it != compact_members_.end(); ++it) {
    if (it + 1 != compact_members_.end() && name(it[1]) == name(*it)) continue;
    if (written) out.push_back(',');
    out.append(compact_reorder_, it->text_start - object_start, it->text_end - it->text_start);
    written = true;
  }
  out.push_back('}');
}

bool Reader::expect_end() {
  return peek() == -1 || fail_syntax_at_peek(SyntaxError::trailing_characters);
}

bool Reader::read_document(Value& out) { return read_value(out) && expect_end(); }

// An explicit stack of open brackets replaces recursion, so any depth costs heap, not stack.
bool Reader::skip_value() {
  skip_frames_.clear();
  auto skip_member_key = [this] {
    ++p_;
    std::string_view ignored;
    return scan_string<false>(ignored) && read_colon();
  };
  for (;;) {
    // A value starts at the cursor.
    int c = peek();
    switch (c) {
      case -1: return fail_syntax_at_peek(SyntaxError::eof_value);
      case 'n':
      case 't':
      case 'f':
        if (!read_keyword(c)) return false;
        break;
      case '"': {
        ++p_;
        std::string_view ignored;
        if (!scan_string<false>(ignored)) return false;
        break;
      }
      case '[':
      case '{': {
        ++p_;
        const bool in_array = c == '[';
        int d = peek();
        if (d == -1) return fail_syntax_at_peek(in_array ? SyntaxError::eof_list : SyntaxError::eof_object);
        if (d == (in_array ? ']' : '}')) {
          ++p_;
          break;
        }
        if (!in_array && d != '"') return fail_syntax_at_peek(SyntaxError::key_must_be_string);
        skip_frames_.push_back(static_cast<char>(c));
        if (!in_array && !skip_member_key()) return false;
        continue;
      }
      default: {
        if (c != '-' && !(c >= '0' && c <= '9')) return fail_syntax_at_peek(SyntaxError::expected_value);
        Number ignored;
        if (!read_number(ignored)) return false;
        break;
      }
    }
    // A value is complete: close the containers it completes, up to the next value.
    for (;;) {
      if (skip_frames_.empty()) return true;
      const bool in_array = skip_frames_.back() == '[';
      int d = peek();
      if (d == (in_array ? ']' : '}')) {
        ++p_;
        skip_frames_.pop_back();
        continue;
      }
      if (d == -1) return fail_syntax_at_peek(in_array ? SyntaxError::eof_list : SyntaxError::eof_object);
      if (d != ',') {
        return fail_syntax_at_peek(in_array ? SyntaxError::expected_list_comma_or_end
                                            : SyntaxError::expected_object_comma_or_end);
      }
      ++p_;
      int e = peek();
      if (e == (in_array ? ']' : '}')) return fail_syntax_at_peek(SyntaxError::trailing_comma);
      if (e == -1) return fail_syntax_at_peek(SyntaxError::eof_value);
      if (!in_array) {
        if (e != '"') return fail_syntax_at_peek(SyntaxError::key_must_be_string);
        if (!skip_member_key()) return false;
      }
      break;
    }
  }
}

}  // namespace quorvet::json
