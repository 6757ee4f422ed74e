// HTTP/1 request head: the scanner decides the same wherever the bytes are split (every split
// point, and one byte at a time, for inputs up to kSplitLimit bytes); the parser never crashes;
// and a head it accepts, written back in plain form, parses to the same request.
#include "check.hpp"
#include "server/http1/head.hpp"

#include <string>

using namespace quorvet;
using server::http1::HeadScanner;

namespace {

// Trying every split rescans the input from each point, so the work grows with the square of its
// size; longer inputs skip the split checks but still reach the parser.
constexpr std::size_t kSplitLimit = 1024;

struct Decision {
  HeadScanner::Status status;
  std::size_t length;
  bool operator==(const Decision&) const = default;
};

// Takes everything buffered from the head's first byte, not just the new bytes, while the scanner
// keeps its state between calls. The length is read only on complete and is 0 otherwise, so two
// undecided or refused scans compare equal.
Decision decide(HeadScanner& scanner, std::string_view buffered) {
  const auto status = scanner.scan(buffered);
  return {status, status == HeadScanner::Status::complete ? scanner.head_length() : 0};
}

std::string write_head(const server::Request& request) {
  std::string out = request.method + " " + request.target + " " +
                    (request.version == server::HttpVersion::http10 ? "HTTP/1.0" : "HTTP/1.1") +
                    "\r\n";
  for (const auto& h : request.headers) out += h.name + ": " + h.value + "\r\n";
  return out + "\r\n";
}

void check_same(const server::http1::ParsedHead& a, const server::http1::ParsedHead& b,
                std::string_view story) {
  FUZZ_CHECK(a.request.method == b.request.method, story);
  FUZZ_CHECK(a.request.target == b.request.target, story);
  FUZZ_CHECK(a.request.version == b.request.version, story);
  FUZZ_CHECK(a.request.headers.size() == b.request.headers.size(), story);
  // The size check above aborts on a mismatch, which keeps this index in range for both lists.
  // Order matters too: the same fields in another order fail.
  for (std::size_t i = 0; i < a.request.headers.size(); ++i) {
    FUZZ_CHECK(a.request.headers[i].name == b.request.headers[i].name, story);
    FUZZ_CHECK(a.request.headers[i].value == b.request.headers[i].value, story);
  }
  FUZZ_CHECK(a.framing.kind == b.framing.kind && a.framing.length == b.framing.length, story);
  FUZZ_CHECK(a.keep_alive == b.keep_alive, story);
  FUZZ_CHECK(a.expect_continue == b.expect_continue, story);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  HeadScanner whole_scanner;
  const Decision whole = decide(whole_scanner, input);

  if (size <= kSplitLimit) {
    // Both ends are included: split 0 starts with an empty buffer, and split equal to size gives
    // the whole input in the first call.
    for (std::size_t split = 0; split <= size; ++split) {
      HeadScanner scanner;
      Decision first = decide(scanner, input.substr(0, split));
      // A decision on a prefix is final; it must be the one the whole input gives.
      if (first.status != HeadScanner::Status::need_more) {
        FUZZ_CHECK(first == whole, input);
        continue;
      }
      // The same scanner now gets the full input, so this tests resuming after need_more rather
      // than a fresh scan.
      FUZZ_CHECK(decide(scanner, input) == whole, input);
    }
    HeadScanner scanner;
    Decision bytewise{HeadScanner::Status::need_more, 0};
    // Stops at the first decision. If none is made, the last call has seen all size bytes, and the
    // result must match a whole scan that also wants more.
    for (std::size_t n = 0; n <= size && bytewise.status == HeadScanner::Status::need_more; ++n)
      bytewise = decide(scanner, input.substr(0, n));
    FUZZ_CHECK(bytewise == whole, input);
  }

  if (whole.status != HeadScanner::Status::complete) return 0;
  // Checked before the cut below because substr would silently shorten a length that runs past the
  // end.
  FUZZ_CHECK(whole.length <= size, input);
  const auto parsed = server::http1::parse_head(input.substr(0, whole.length));
  if (!parsed) {
    const auto status = server::http1::status_of(parsed.error());
    FUZZ_CHECK(status == 400 || status == 414 || status == 431, input);
    return 0;
  }
  const server::Request& request = parsed->request;
  FUZZ_CHECK(!request.method.empty() && !request.target.empty(), input);
  FUZZ_CHECK(request.target.size() <= server::http1::kMaxTargetBytes, input);
  FUZZ_CHECK(request.headers.size() <= server::http1::kMaxHeaderFields, input);

  const std::string rewritten = write_head(request);
  HeadScanner again_scanner;
  FUZZ_CHECK(again_scanner.scan(rewritten) == HeadScanner::Status::complete, rewritten);
  // The scanner must stop at the last byte written. A blank line appearing earlier, say through a
  // field value, would give a shorter head and fail here.
  FUZZ_CHECK(again_scanner.head_length() == rewritten.size(), rewritten);
  const auto again = server::http1::parse_head(rewritten);
  FUZZ_CHECK(again.has_value(), rewritten);
  check_same(*parsed, *again, rewritten);
  return 0;
}
