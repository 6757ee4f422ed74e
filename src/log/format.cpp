#include "log/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "utf8.hpp"

namespace quorvet::log {
namespace {

// ANSI SGR codes used by the layout.
constexpr std::string_view kBold = "1";
constexpr std::string_view kDim = "2";
constexpr std::string_view kItalic = "3";

constexpr std::string_view kUnknownTime = "<unknown time>";

// A level's five-character text in a line and its colour code.
struct LevelLook {
  std::string_view text;
  std::string_view colour;
};

LevelLook level_look(Level level) noexcept {
  switch (level) {
    case Level::trace: return {"TRACE", "35"};
    case Level::debug: return {"DEBUG", "34"};
    case Level::info: return {" INFO", "32"};
    case Level::warn: return {" WARN", "33"};
    case Level::error: return {"ERROR", "31"};
  }
  return {"ERROR", "31"};
}

// Appends `text`, wrapped in "ESC [ code m" and "ESC [0m" when colours are on.
void append_styled(std::string& out, Colours colours, std::string_view code, std::string_view text) {
  if (colours == Colours::off) {
    out.append(text);
    return;
  }
  out.append("\x1b[").append(code).append("m").append(text).append("\x1b[0m");
}

void append_field(std::string& out, Colours colours, const Field& field) {
  append_styled(out, colours, kItalic, field.name);
  append_styled(out, colours, kDim, "=");
  switch (field.style) {
    case Style::plain: out.append(field.value); break;
    case Style::quoted: append_quoted(out, field.value); break;
  }
}

// Fields separated by single spaces, as inside a span's braces and after an event's message.
void append_fields(std::string& out, Colours colours, std::span<const Field> fields, bool separate_first) {
  for (const Field& field : fields) {
    if (separate_first) out.push_back(' ');
    separate_first = true;
    append_field(out, colours, field);
  }
}

void append_hex(std::string& out, std::uint32_t value) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
  out.append(digits.data(), end);
}


// Characters the quoted form writes as \u{hex} because they are invisible or change how the text
// around them looks: control characters, space separators other than the space itself, the line and
// paragraph separators, the common format characters (soft hyphen, zero-width and direction marks,
// the byte-order mark), combining diacritical marks and variation selectors, private use and the
// noncharacters U+FFFE/U+FFFF. Inclusive ranges, sorted.
struct Range {
  char32_t first, last;
};
constexpr Range kEscapedRanges[] = {
    {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x300, 0x36F},
    {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}, {0xF0000, 0x10FFFF},
};

bool is_escaped(char32_t c) noexcept {
  const auto* it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), c,
                                    [](char32_t value, const Range& r) { return value < r.first; });
  return it != std::begin(kEscapedRanges) && c <= std::prev(it)->last;
}

// The escape of one code point in the quoted form, or empty when it is written as it is.
std::string_view simple_escape(char32_t c, SingleQuote single_quote) noexcept {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\0': return "\\0";
    case '\'': return single_quote == SingleQuote::escape ? "\\'" : "";
    default: return "";
  }
}

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char b, const char* digits) {
  out.append("\\x");
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0xF]);
}

}  // namespace

void append_event_line(std::string& out, Colours colours, std::optional<time::Instant> now,
                       const Event& event) {
  if (colours == Colours::on) out.append("\x1b[").append(kDim).append("m");
  if (now) {
    time::append_rfc3339_micros(out, *now);
  } else {
    out.append(kUnknownTime);
  }
  if (colours == Colours::on) out.append("\x1b[0m");
  out.push_back(' ');

  const LevelLook look = level_look(event.level);
  append_styled(out, colours, look.colour, look.text);
  out.push_back(' ');

  out.append(event.span_context);

  append_styled(out, colours, kDim, event.target);
  append_styled(out, colours, kDim, ":");
  out.push_back(' ');

  append_message(out, event.message);
  append_fields(out, colours, event.fields, !event.message.empty());
  out.push_back('\n');
}

void append_span_context(std::string& out, Colours colours, std::string_view name,
                         std::span<const Field> fields) {
  append_styled(out, colours, kBold, name);
  if (!fields.empty()) {
    append_styled(out, colours, kBold, "{");
    append_fields(out, colours, fields, false);
    append_styled(out, colours, kBold, "}");
  }
  append_styled(out, colours, kDim, ":");
  out.push_back(' ');
}

void append_quoted(std::string& out, std::string_view text, SingleQuote single_quote) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Sequence d = decode_utf8(text.substr(at));
    std::string_view escape;
    if (d.length != 0) {
      escape = simple_escape(d.code_point, single_quote);
      if (escape.empty() && !is_escaped(d.code_point)) {
        at += d.length;
        continue;
      }
    }
    out.append(text, run, at - run);
    if (d.length == 0) {
      append_byte_escape(out, static_cast<unsigned char>(text[at]), kHexUpper);
      at += 1;
    } else if (!escape.empty()) {
      out.append(escape);
      at += d.length;
    } else {
      out.append("\\u{");
      append_hex(out, d.code_point);
      out.push_back('}');
      at += d.length;
    }
    run = at;
  }
  out.append(text, run);
  out.push_back('"');
}

void append_message(std::string& out, std::string_view message) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < message.size(); ++at) {
    const auto b = static_cast<unsigned char>(message[at]);
    const bool control = b == 0x07 || b == 0x08 || b == 0x0C || b == 0x1B || b == 0x7F;
    // U+0080..U+009F are the two bytes C2 80..C2 9F.
    const bool c1 = b == 0xC2 && at + 1 < message.size() &&
                    static_cast<unsigned char>(message[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(message[at + 1]) <= 0x9F;
    if (!control && !c1) continue;
    out.append(message, run, at - run);
    if (control) {
      append_byte_escape(out, b, kHexLower);
    } else {
      out.append("\\u{");
      append_hex(out, static_cast<unsigned char>(message[at + 1]));
      out.push_back('}');
      ++at;
    }
    run = at + 1;
  }
  out.append(message, run);
}

}  // namespace quorvet::log
