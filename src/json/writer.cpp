/*
 * Turns strings, numbers and whole values into JSON text, compact or indented. Writer methods that
 * emit a value first go through before_value(), which places the comma, line break and
 * indentation, and then append the token itself; key() does the same placing for a member, so the
 * value after it adds none. The depth, whether the innermost container is still empty and whether
 * a name awaits its value carry over between calls, so calls must come in document order. With a
 * drain, a full buffer is handed on between tokens, and the tail of the document stays in the
 * buffer until flush().
 */
#include "json/writer.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <variant>

#include "json/scan.hpp"

namespace quorvet::json {
namespace {

// For each byte: 0 when it is written as it is, otherwise the letter of its short escape, or 'u'
// for the six-character \u00xx form. Made from the escaping rule: '"' and '\\' escape as
// themselves, the five controls with letters, the other bytes below 0x20 as \u00xx.
constexpr std::array<char, 256> kEscape = [] {
  // Zero, the initial state, means "copy as is", so DEL and the bytes from 0x80 up need no entry.
  // The loop marks every control byte 'u' first, and the five with letters then overwrite their
  // mark.
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  // Start of the plain text not yet appended; it is copied in one piece when an escape or the end
  // is reached.
  const char* run = p;
  while (p != end) {
    // The wide scan may stop before a plain byte when fewer than 16 remain, so the table loop
    // after it settles where the run really ends.
    p = scan::skip_plain<scan::Stop::writer>(p, end);
    while (p != end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
    if (p == end) break;
    out.append(run, p);
    unsigned char c = static_cast<unsigned char>(*p);
    char e = kEscape[c];
    if (e == 'u') {
      const char seq[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(seq, 6);
    } else {
      const char seq[2] = {'\\', e};
      out.append(seq, 2);
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

char* put_string(char* out, std::string_view text) noexcept {
  *out++ = '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto put_escape = [](char* q, unsigned char c) {
    const char e = kEscape[c];
    q[0] = '\\';
    q[1] = e;
    if (e != 'u') return q + 2;
    q[2] = '0';
    q[3] = '0';
    q[4] = kHex[c >> 4];
    q[5] = kHex[c & 0xF];
    return q + 6;
  };
#if defined(__SSE2__)
  // Sixteen bytes are stored before they are checked: what follows a byte that needs escaping is
  // written again after its escape. The room holds the store, since sixteen bytes of text remain.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i limit = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(x, limit), limit));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    // The lowest set bit is the first byte to escape. With ab"c... it is 2: two bytes stay as
    // stored, the escape goes at out + 2, and reading goes on at c.
    const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
    p += plain;
    out = put_escape(out + plain, static_cast<unsigned char>(*p++));
  }
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (kEscape[c] == 0) {
      *out++ = static_cast<char>(c);
    } else {
      out = put_escape(out, c);
    }
  }
  *out++ = '"';
  return out;
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // signbit() also catches minus zero, which a comparison with 0 would miss; it comes out as
  // "-0.0". From here on the value is not negative, so the digits below hold no sign.
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0.0) {
    out.append("0.0");
    return;
  }
  // Scientific form gives the shortest round-trip digits: "d.ddde+XX" or "de-XX".
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', r.ptr - sci));
  // A double's shortest round-trip form has at most 17 significant digits, so they fit.
  char digits[20];
  int n = 0;
  for (const char* q = sci; q != e; ++q)
    if (*q != '.') digits[n++] = *q;
  int exponent = 0;
  // from_chars() accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
  const int p = exponent + 1;  // value = 0.D x 10^p

  // 1200 is "1.2e+03": digits 12, n = 2, p = 4, so two zeros and ".0" follow, giving 1200.0.
  if (n <= p && p <= 16) {
    out.append(digits, n);
    out.append(static_cast<std::size_t>(p - n), '0');
    out.append(".0");
  } else if (0 < p && p <= 16) {
    // 12.5 has digits 125 and p = 2. n is greater than p here, so at least one digit follows the
    // point.
    out.append(digits, p);
    out.push_back('.');
    out.append(digits + p, n - p);
  } else if (-4 <= p && p <= 0) {
    // 0.00012 has digits 12 and p = -3, which puts three zeros after the point.
    out.append("0.");
    out.append(static_cast<std::size_t>(-p), '0');
    out.append(digits, n);
  } else {
    // 1e16 has p = 17, past the positional limit, and becomes "1e16"; a single digit takes no
    // point.
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    char exp_text[8];
    auto er = std::to_chars(exp_text, exp_text + sizeof exp_text, p - 1);
    out.append(exp_text, er.ptr);
  }
}

void append_uint(std::string& out, std::uint64_t value) {
  // Room for the 20 digits of the largest value, so the conversion cannot fail.
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_int(std::string& out, std::int64_t value) {
  char text[24];
  auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void Writer::new_line(std::size_t depth) {
  // A line break and the indentation of the usual depths in one append.
  static constexpr char kLine[] = "\n                                                                ";
  // Leaves out the line feed and the terminating null.
  constexpr std::size_t kSpaces = sizeof kLine - 2;
  std::size_t n = depth * 2;
  if (n <= kSpaces) {
    out_.append(kLine, n + 1);
    return;
  }
  out_.push_back('\n');
  for (; n > 0;) {
    std::size_t take = n < kSpaces ? n : kSpaces;
    out_.append(kLine + 1, take);
    n -= take;
  }
}

void Writer::flush() {
  if (drain_ == nullptr || out_.empty()) return;
  drain_->take(out_);
  out_.clear();
}

void Writer::append_run(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (out_.size() + size >= chunk_) {
    // What is already buffered must go first, or a run handed over directly would overtake it.
    // Without a drain the limit is SIZE_MAX, so this branch, which dereferences drain_, is not
    // reached.
    flush();
    if (size >= chunk_) {
      drain_->take(std::string_view(begin, size));
      return;
    }
  }
  out_.append(begin, end);
}

void Writer::before_value() {
  flush_if_full();
  // key() has already written the separator and cleared empty_, so the value follows on the same
  // line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!empty_) out_.push_back(',');
  empty_ = false;
  if (layout_ == Layout::indented) new_line(depth_);
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  ++depth_;
  empty_ = true;
}

void Writer::resume_array() {
  assert(depth_ == 0 && empty_ && "resume_array() begins a document");
  ++depth_;
  // Not empty, so that the next element gets a comma.
  empty_ = false;
}

void Writer::close(char bracket) {
  flush_if_full();
  --depth_;
  if (!empty_ && layout_ == Layout::indented) new_line(depth_);
  out_.push_back(bracket);
  // One flag serves all levels: once a container closes, its parent holds at least that element.
  empty_ = false;
}

void Writer::key(std::string_view name) {
  flush_if_full();
  if (!empty_) out_.push_back(',');
  empty_ = false;
  if (layout_ == Layout::indented) new_line(depth_);
  append_string(out_, name);
  if (layout_ == Layout::indented) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::null_value() {
  before_value();
  out_.append("null");
}

void Writer::bool_value(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::uint_value(std::uint64_t n) {
  before_value();
  append_uint(out_, n);
}

void Writer::int_value(std::int64_t n) {
  before_value();
  append_int(out_, n);
}

void Writer::double_value(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::string_value(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: return null_value();
    case Value::Kind::boolean: return bool_value(v.as_bool());
    case Value::Kind::u64: return uint_value(v.as_u64());
    case Value::Kind::i64: return int_value(v.as_i64());
    case Value::Kind::f64: return double_value(v.as_f64());
    case Value::Kind::string: return string_value(v.as_string());
    case Value::Kind::array:
      begin_array();
      // Recurses once per nesting level; begin and end keep depth_ balanced around the elements.
      for (const Value& element : v.as_array()) value(element);
      return end_array();
    case Value::Kind::object:
      begin_object();
      for (const Value::Member& member : v.as_object()) {
        key(member.key);
        value(member.value);
      }
      return end_object();
  }
}

}  // namespace quorvet::json

namespace quorvet::json {

// The canonical compact text has white space only inside strings, so every structural byte outside
// them marks a place for a line break or a space; strings are skipped whole, up to the quote that
// no backslash escapes.
void Writer::compact_value(std::string_view text) {
  before_value();
  if (layout_ == Layout::compact) {
    append_run(text.data(), text.data() + text.size());
    return;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  // A local depth suffices: brackets in the text balance, so depth_ is still right afterwards.
  std::size_t depth = depth_;
  while (p != end) {
    switch (*p) {
      case '"':
        for (++p;;) {
          p = scan::skip_plain<scan::Stop::writer>(p, end);
          while (p != end && *p != '"' && *p != '\\') ++p;
          if (p == end) break;
          if (*p == '"') {
            ++p;
            break;
          }
          // Steps over the backslash and the byte after it, so \" does not end the string. The
          // text must be well-formed, with a byte after each backslash.
          p += 2;
        }
        break;
      case '[':
      case '{':
        if (p + 1 != end && p[1] == (*p == '[' ? ']' : '}')) {
          // An empty pair stays in the current run, without a line break, as value() writes it.
          p += 2;
          break;
        }
        append_run(run, ++p);
        new_line(++depth);
        flush_if_full();
        run = p;
        break;
      case ']':
      case '}':
        append_run(run, p);
        new_line(--depth);
        flush_if_full();
        // The bracket starts the next run, since the line break belongs before it. For [1,2] the
        // runs are "[", "1,", "2" and "]".
        run = p++;
        break;
      case ',':
        append_run(run, ++p);
        new_line(depth);
        flush_if_full();
        run = p;
        break;
      case ':':
        append_run(run, ++p);
        out_.push_back(' ');
        run = p;
        break;
      default:
        ++p;
        break;
    }
  }
  append_run(run, end);
}

}  // namespace quorvet::json
