// A whole request stream, as one connection receives it: heads are scanned and parsed, the host
// guard and the router answer, bodies are read or skipped, and each answer's head is written.
// Everything the connection does except the socket (static files are stood in for by a 404).
// Properties: no crash, every written head is well formed (status line, CRLF lines only, one
// date, one content-length unless the status has no body), a foreign host never reaches a route,
// and the stream is consumed only forwards.
#include <string>

#include "check.hpp"
#include "server/exchange.hpp"
#include "server/host_check.hpp"
#include "server/http1/body.hpp"
#include "server/http1/head.hpp"
#include "server/http1/response_head.hpp"
#include "server/route.hpp"
#include "stand_in_routes.hpp"

using namespace quorvet;
using namespace quorvet::server;

namespace {

constexpr std::size_t kMaxRequests = 64;
// The connection skips an unread body of at most this many bytes, and closes otherwise.
constexpr std::uint64_t kMaxDrainBytes = 65'536;

std::size_t count_fields(std::string_view head, std::string_view name) {
  std::size_t count = 0;
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    if (head.substr(at + 2).starts_with(name)) ++count;
  }
  return count;
}

void check_head(std::string_view head, std::uint16_t status, std::string_view story) {
  FUZZ_CHECK(head.starts_with("HTTP/1.1 ") || head.starts_with("HTTP/1.0 "), head);
  FUZZ_CHECK(head.substr(9, 3) == std::to_string(status), head);
  FUZZ_CHECK(head.ends_with("\r\n\r\n"), head);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') FUZZ_CHECK(i > 0 && head[i - 1] == '\r', story);
    if (head[i] == '\r') FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n', story);
  }
  FUZZ_CHECK(count_fields(head, "date: ") == 1, head);
  const std::size_t lengths = count_fields(head, "content-length: ");
  const bool bodiless = status < 200 || status == 204 || status == 304;
  FUZZ_CHECK(lengths == (bodiless ? 0u : 1u), head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream = fuzz::as_text(data, size);
  fuzz::Seen seen;
  const Router router = fuzz::build_routes(seen);
  std::size_t pos = 0;
  std::string head;

  for (std::size_t n = 0; n < kMaxRequests; ++n) {
    http1::HeadScanner scanner;
    const auto scanned = scanner.scan(stream.substr(pos));
    if (scanned == http1::HeadScanner::Status::need_more) return 0;  // closed mid-head
    if (scanned == http1::HeadScanner::Status::too_large) return 0;  // 431, then close
    const std::size_t length = scanner.head_length();
    FUZZ_CHECK(length > 0 && pos + length <= size, stream);
    auto parsed = http1::parse_head(stream.substr(pos, length));
    pos += length;
    if (!parsed) {
      Response refusal(http1::status_of(parsed.error()));
      head.clear();
      http1::append_response_head(head, refusal, HttpVersion::http11, http1::Persistence::close);
      check_head(head, refusal.status, stream);
      return 0;
    }
    Request& request = parsed->request;
    seen = {};

    Plan plan = exchange(router, request);
    HandlerResult result;
    bool body_read = false;
    bool closes = false;
    if (plan.needs_body()) {
      http1::BodyDecoder decoder(parsed->framing, kMaxBodyBytes);
      const auto step = decoder.feed(stream.substr(pos), &request.body);
      pos += step.consumed;
      switch (step.status) {
        case http1::BodyDecoder::Status::done:
          body_read = true;
          result = plan.work()(request);
          break;
        case http1::BodyDecoder::Status::need_more:  // the peer closed mid-body
        case http1::BodyDecoder::Status::malformed:
          result = plan.refuse_body(BodyFailure::unreadable);
          closes = true;
          break;
        case http1::BodyDecoder::Status::too_large:
          result = plan.refuse_body(BodyFailure::too_large);
          closes = true;
          break;
      }
    } else if (plan.has_work()) {
      result = plan.work()(request);
    } else {
      result = std::move(plan.result());
    }
    if (!request_host_served(request)) FUZZ_CHECK(seen.handler.empty(), stream);
    FUZZ_CHECK(result.has_value(), stream);
    Response& response = *result;
    plan.finish(response);

    if (parsed->framing.has_body() && !body_read && !closes) {
      const bool small = parsed->framing.kind == http1::BodyFraming::Kind::length &&
                         parsed->framing.length <= kMaxDrainBytes && !parsed->expect_continue;
      closes = !small;
    }
    const bool keep_alive = parsed->keep_alive && !closes;
    head.clear();
    http1::append_response_head(head, response, request.version,
                                keep_alive ? http1::Persistence::keep_alive : http1::Persistence::close);
    check_head(head, response.status, stream);
    if (!keep_alive) return 0;

    if (parsed->framing.has_body() && !body_read) {
      http1::BodyDecoder drain(parsed->framing, kMaxDrainBytes);
      const auto step = drain.feed(stream.substr(pos), nullptr);
      pos += step.consumed;
      if (step.status != http1::BodyDecoder::Status::done) return 0;
    }
    FUZZ_CHECK(pos <= size, stream);
  }
  return 0;
}
