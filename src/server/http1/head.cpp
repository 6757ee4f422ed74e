#include "server/http1/head.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "server/http1/chars.hpp"

namespace quorvet::server::http1 {
namespace {

// Target bytes: everything visible, including obs-text (0x80-0xFF), since clients do send raw
// UTF-8 paths and the static service decides what they name. CTLs, SP and DEL are refused.
bool is_target(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// field-value: VCHAR, obs-text, SP and HTAB. NUL, other CTLs and DEL are refused.
bool is_field_value(std::string_view s) noexcept {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool is_ows(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view s) noexcept {
  while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
  return s;
}

// Calls f(element) for each element of a comma-separated list, with OWS trimmed. Empty elements
// are passed on too; callers decide whether the list rule lets them through.
template <class F>
void for_each_element(std::string_view list, F&& f) {
  for (;;) {
    auto comma = list.find(',');
    f(trim_ows(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// One line of the head: its text without the line ending, and whether it ended in CRLF.
struct Line {
  std::string_view text;
  bool crlf = false;
};

// Takes the next line off `rest`. A line with a bare CR inside, or ending in a bare LF or in
// nothing at all, comes back with crlf == false.
Line take_line(std::string_view& rest) noexcept {
  auto lf = rest.find('\n');
  if (lf == std::string_view::npos) {
    Line line{rest, false};
    rest = {};
    return line;
  }
  std::string_view raw = rest.substr(0, lf);
  rest.remove_prefix(lf + 1);
  if (raw.empty() || raw.back() != '\r') return {raw, false};
  raw.remove_suffix(1);
  if (raw.find('\r') != std::string_view::npos) return {raw, false};
  return {raw, true};
}

std::expected<void, HeadError> parse_request_line(std::string_view line, Request& request) {
  auto sp1 = line.find(' ');
  std::string_view method = line.substr(0, sp1);
  if (!is_token(method)) return std::unexpected(HeadError::bad_method);
  if (sp1 == std::string_view::npos) return std::unexpected(HeadError::bad_target);
  line.remove_prefix(sp1 + 1);

  auto sp2 = line.find(' ');
  std::string_view target = line.substr(0, sp2);
  if (!is_target(target)) return std::unexpected(HeadError::bad_target);
  if (sp2 == std::string_view::npos) return std::unexpected(HeadError::bad_version);
  std::string_view version = line.substr(sp2 + 1);
  if (version == "HTTP/1.1") {
    request.version = HttpVersion::http11;
  } else if (version == "HTTP/1.0") {
    request.version = HttpVersion::http10;
  } else {
    return std::unexpected(HeadError::bad_version);
  }
  request.method.assign(method);
  request.target.assign(target);
  return {};
}

std::expected<void, HeadError> parse_field_line(std::string_view line, Request& request) {
  // obs-fold (a continuation line) is refused rather than unfolded: two parsers that unfold
  // differently disagree about the request, and no client of this server needs folding.
  if (is_ows(line.front())) return std::unexpected(HeadError::folded_field);
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::unexpected(HeadError::bad_field_name);
  std::string_view name = line.substr(0, colon);
  if (!is_token(name)) return std::unexpected(HeadError::bad_field_name);
  std::string_view value = trim_ows(line.substr(colon + 1));
  if (!is_field_value(value)) return std::unexpected(HeadError::bad_field_value);
  request.headers.push_back({std::string(name), std::string(value)});
  return {};
}

// Content-length: one decimal number, possibly repeated ("3, 3" or two equal fields). Anything
// with a sign, hex, an empty element or a value that does not fit 64 bits is refused, and so are
// differing values: a front end that picks the other value would see a different body.
std::expected<std::optional<std::uint64_t>, HeadError> parse_content_length(const Request& request) {
  std::optional<std::uint64_t> length;
  bool bad = false;
  for (const auto& h : request.headers) {
    if (!iequals(h.name, "content-length")) continue;
    for_each_element(h.value, [&](std::string_view element) {
      std::uint64_t n = 0;
      bool digits_only = !element.empty();
      for (char c : element) digits_only = digits_only && c >= '0' && c <= '9';
      auto [end, ec] = std::from_chars(element.data(), element.data() + element.size(), n);
      if (!digits_only || ec != std::errc() || end != element.data() + element.size() ||
          (length && *length != n)) {
        bad = true;
        return;
      }
      length = n;
    });
  }
  if (bad) return std::unexpected(HeadError::bad_content_length);
  return length;
}

// Transfer-encoding: the codings in the order applied; the final one must be chunked (otherwise
// the body would run until the connection closes, and a request body cannot be framed that way)
// and chunked must not be applied twice. Empty list elements are allowed by the list rule.
// Returns whether any transfer-encoding field is present.
std::expected<bool, HeadError> check_transfer_encoding(const Request& request) {
  bool present = false;
  bool last_chunked = false;
  int chunked_count = 0;
  for (const auto& h : request.headers) {
    if (!iequals(h.name, "transfer-encoding")) continue;
    present = true;
    for_each_element(h.value, [&](std::string_view coding) {
      if (coding.empty()) return;
      last_chunked = iequals(coding, "chunked");
      if (last_chunked) ++chunked_count;
    });
  }
  if (present && (!last_chunked || chunked_count > 1))
    return std::unexpected(HeadError::bad_transfer_encoding);
  return present;
}

void read_connection_options(ParsedHead& parsed) {
  bool close = false;
  bool keep_alive = false;
  for (const auto& h : parsed.request.headers) {
    if (iequals(h.name, "connection")) {
      for_each_element(h.value, [&](std::string_view option) {
        if (iequals(option, "close")) close = true;
        if (iequals(option, "keep-alive")) keep_alive = true;
      });
    } else if (iequals(h.name, "expect")) {
      // Other expectations are ignored: the request is served as if none were given.
      if (iequals(trim_ows(h.value), "100-continue") &&
          parsed.request.version == HttpVersion::http11)
        parsed.expect_continue = true;
    }
  }
  parsed.keep_alive =
      parsed.request.version == HttpVersion::http11 ? !close : (keep_alive && !close);
}

}  // namespace

std::uint16_t status_of(HeadError error) noexcept {
  switch (error) {
    case HeadError::bad_method:
    case HeadError::bad_target:
    case HeadError::bad_version:
    case HeadError::bad_field_name:
    case HeadError::bad_field_value:
    case HeadError::bad_line_ending:
    case HeadError::folded_field:
    case HeadError::bad_content_length:
    case HeadError::bad_transfer_encoding:
    case HeadError::length_and_chunked:
      return 400;
    case HeadError::target_too_long:
      return 414;
    case HeadError::too_many_fields:
    case HeadError::head_too_large:
      return 431;
  }
  return 400;
}

std::string_view name_of(HeadError error) noexcept {
  switch (error) {
    case HeadError::bad_method: return "bad_method";
    case HeadError::bad_target: return "bad_target";
    case HeadError::bad_version: return "bad_version";
    case HeadError::bad_field_name: return "bad_field_name";
    case HeadError::bad_field_value: return "bad_field_value";
    case HeadError::bad_line_ending: return "bad_line_ending";
    case HeadError::folded_field: return "folded_field";
    case HeadError::bad_content_length: return "bad_content_length";
    case HeadError::bad_transfer_encoding: return "bad_transfer_encoding";
    case HeadError::length_and_chunked: return "length_and_chunked";
    case HeadError::target_too_long: return "target_too_long";
    case HeadError::too_many_fields: return "too_many_fields";
    case HeadError::head_too_large: return "head_too_large";
  }
  return "unknown";
}

// The scanner stops as soon as the answer is decided, so that a client gets it without
// sending more: at the blank line, at a bare LF or bare CR (400, unless an earlier line already
// decided otherwise), or after the line holding the field one past kMaxHeaderFields (431,
// unless an earlier line is malformed). Empty lines before the request line are skipped, as
// clients may send a CRLF after a previous request's body; they count towards the size limit.
HeadScanner::Status HeadScanner::scan(std::string_view buffered) noexcept {
  const std::size_t size = buffered.size();
  for (std::size_t i = pos_; i < size; ++i) {
    if (i >= kMaxHeadBytes) return Status::too_large;
    const char c = buffered[i];
    if (c == '\n') {
      if (i == 0 || buffered[i - 1] != '\r') {
        length_ = i + 1;
        return Status::complete;
      }
      const bool empty_line = i - 1 == line_start_;
      line_start_ = i + 1;
      if (empty_line) {
        if (!content_seen_) continue;
        length_ = i + 1;
        return Status::complete;
      }
      if (++lines_ > kMaxHeaderFields + 1) {
        length_ = i + 1;
        return Status::complete;
      }
    } else if (c == '\r') {
      if (i + 1 == size) {
        pos_ = i;  // decide once the next byte is here
        return Status::need_more;
      }
      if (buffered[i + 1] != '\n') {
        length_ = i + 2;
        return Status::complete;
      }
    } else {
      content_seen_ = true;
    }
  }
  pos_ = size;
  if (size > kMaxHeadBytes) return Status::too_large;
  return Status::need_more;
}

std::expected<ParsedHead, HeadError> parse_head(std::string_view head) {
  while (head.starts_with("\r\n")) head.remove_prefix(2);

  ParsedHead parsed;
  Request& request = parsed.request;
  Line line = take_line(head);
  if (auto ok = parse_request_line(line.text, request); !ok) return std::unexpected(ok.error());
  if (!line.crlf) return std::unexpected(HeadError::bad_line_ending);

  std::size_t fields = 0;
  for (;;) {
    line = take_line(head);
    if (!line.crlf) return std::unexpected(HeadError::bad_line_ending);
    if (line.text.empty()) break;
    if (++fields > kMaxHeaderFields) return std::unexpected(HeadError::too_many_fields);
    if (auto ok = parse_field_line(line.text, request); !ok) return std::unexpected(ok.error());
  }

  auto length = parse_content_length(request);
  if (!length) return std::unexpected(length.error());
  auto chunked = check_transfer_encoding(request);
  if (!chunked) return std::unexpected(chunked.error());
  if (*chunked && *length) return std::unexpected(HeadError::length_and_chunked);

  // The target length is judged only once the head parsed cleanly, so that 431 and 400 win.
  if (request.target.size() > kMaxTargetBytes) return std::unexpected(HeadError::target_too_long);

  if (*chunked) {
    parsed.framing.kind = BodyFraming::Kind::chunked;
  } else if (*length) {
    parsed.framing.kind = BodyFraming::Kind::length;
    parsed.framing.length = **length;
  }
  read_connection_options(parsed);
  // A chunked body from an HTTP/1.0 client is read, but the connection is not trusted for
  // another request: such a client's framing is suspect.
  if (*chunked && request.version == HttpVersion::http10) parsed.keep_alive = false;
  return parsed;
}

}  // namespace quorvet::server::http1
