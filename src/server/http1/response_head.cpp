#include "server/http1/response_head.hpp"

#include <charconv>
#include <ctime>

#include "time/instant.hpp"
#include "platform/system.hpp"

namespace quorvet::server::http1 {
namespace {

void append_number(std::string& out, std::uint64_t n) {
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

}  // namespace

std::string_view http_date_now() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached;
  timespec now{};
  // The coarse clock is read without a system call; a second's resolution is all a date needs.
  clock_gettime(platform::kCoarseRealtime, &now);
  if (now.tv_sec != cached_second) {
    cached_second = now.tv_sec;
    cached.clear();
    time::append_http_date(cached, now.tv_sec);
  }
  return cached;
}

// Field order: the response's own fields as given (its shared ones first), then content-length,
// connection and date. Every answer with a content length gets it (never chunked, which HTTP/1.0
// could not read). An HTTP/1.0 request gets an HTTP/1.0 status line, and "connection: keep-alive" when the
// connection stays open, since a 1.0 client assumes it closes otherwise. Every answer after which
// the server closes says "connection: close".
void append_response_head(std::string& out, const Response& response, HttpVersion version,
                          Persistence persistence) {
  out.append(version == HttpVersion::http10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  append_number(out, response.status);
  out.push_back(' ');
  out.append(reason_phrase(response.status));
  out.append("\r\n");
  bool has_date = false;
  if (response.shared_fields) out.append(response.shared_fields->wire());
  for (const auto& h : response.headers) {
    if (iequals(h.name, "content-length")) continue;
    has_date = has_date || iequals(h.name, "date");
    out.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  if (const auto length = response.content_length()) {
    out.append("content-length: ");
    append_number(out, *length);
    out.append("\r\n");
  }
  if (persistence == Persistence::close) {
    out.append("connection: close\r\n");
  } else if (version == HttpVersion::http10) {
    out.append("connection: keep-alive\r\n");
  }
  if (!has_date) out.append("date: ").append(http_date_now()).append("\r\n");
  out.append("\r\n");
}

}  // namespace quorvet::server::http1
