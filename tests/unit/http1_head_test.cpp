/*
 * Checks how request bytes are cut into a head and parsed, and which status a bad or oversized
 * head earns. Most tests go through one helper, which feeds growing prefixes of the same bytes to
 * a single scanner and, once that reports a complete head, hands the head to the parser. An
 * oversized head can thus be refused before it has ended. Small builders make heads of exact sizes
 * or field counts, so that a limit can be probed at its value and one past it. The last two tests
 * call the parser directly.
 */
#include "server/http1/head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvet::server::http1 {
namespace {

// What the connection makes of `bytes` arriving in the given pieces: 0 while the head is
// incomplete, 200 for a head that parses, else the automatic status.
struct Outcome {
  int status = 0;
  // Counted from the first byte passed in, so empty lines ahead of the request line are included.
  // It is 0 while the head is incomplete or when it is too large, but a complete head that fails
  // to parse still reports its length.
  std::size_t head_length = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Scans the prefix up to each cut in turn, then the whole input, and stops at the first result
// other than need_more. Cuts are prefix lengths, not piece sizes: for 10 bytes, cuts {3, 7} show
// the same scanner 3, 7 and then 10 bytes.
Outcome run_scanner(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  HeadScanner scanner;
  std::size_t available = 0;
  auto step = [&](std::size_t upto) -> std::optional<Outcome> {
    available = upto;
    switch (scanner.scan(bytes.substr(0, available))) {
      case HeadScanner::Status::need_more:
        return std::nullopt;
      case HeadScanner::Status::too_large:
        return Outcome{431, 0};
      case HeadScanner::Status::complete: {
        // Only the head goes to the parser; bytes behind it, such as the body "hello" in the split
        // test, are cut off here.
        auto parsed = parse_head(bytes.substr(0, scanner.head_length()));
        return Outcome{parsed ? 200 : status_of(parsed.error()), scanner.head_length()};
      }
    }
    return std::nullopt;
  };
  for (std::size_t cut : cuts)
    if (auto o = step(cut)) return *o;
  if (auto o = step(bytes.size())) return *o;
  return Outcome{0, 0};
}

Outcome run_whole(std::string_view bytes) { return run_scanner(bytes, {}); }

// The text around the value takes 23 bytes (16 for the request line, 3 for "x: ", 4 for the two
// line ends), so a head of n bytes needs a value of n - 23.
std::string head_with_field_value(std::size_t value_size) {
  return "GET / HTTP/1.1\r\nx: " + std::string(value_size, 'v') + "\r\n\r\n";
}

// The request line with its line end is 16 bytes, which is why callers use substr(16) to put these
// fields behind another request line.
std::string head_with_fields(std::size_t count) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (std::size_t i = 0; i < count; ++i) head += "x-field-" + std::to_string(i) + ": 1\r\n";
  return head + "\r\n";
}

// The slash counts towards the size, hence size - 1 letters. The size must be at least 1, since 0
// would wrap around to a huge count.
std::string head_with_target(std::size_t size) {
  return "GET /" + std::string(size - 1, 'a') + " HTTP/1.1\r\nhost: x\r\n\r\n";
}

TEST(Http1Head, MalformedHeadsGetTheirAutomaticStatus) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The NUL is appended as a char because a plain literal would end at its first NUL. The
  // NUL-in-method case passes its length of 18 for the same reason.
  const std::string nul_value = std::string("GET / HTTP/1.1\r\nx: a") + '\0' + "b\r\n\r\n";
  // Where several faults meet, the table fixes which status wins. A bad field line beats a long
  // target (400, not 414), and so does an excess of fields or head bytes (431). A bad line ahead
  // of the 101st field gives 400. Boundary cases sit one past a limit: 417'793 - 23 makes a head
  // one byte too long, and 18446744073709551616 is 2^64, one more than 64 bits hold.
  const Case cases[] = {
      {"bad method token", "G@T / HTTP/1.1\r\n\r\n", 400},
      {"NUL in method", std::string("G\0T / HTTP/1.1\r\n\r\n", 18), 400},
      {"empty method", " / HTTP/1.1\r\n\r\n", 400},
      {"double space after method", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"DEL in target", "GET /a\x7f HTTP/1.1\r\n\r\n", 400},
      {"tab in target", "GET /a\tb HTTP/1.1\r\n\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 400},
      {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", 400},
      {"lower-case version", "GET / http/1.1\r\n\r\n", 400},
      {"HTTP/1.10", "GET / HTTP/1.10\r\n\r\n", 400},
      {"trailing space after version", "GET / HTTP/1.1 \r\n\r\n", 400},
      {"space inside target", "GET /a b HTTP/1.1\r\n\r\n", 400},
      {"bare LF after request line", "GET / HTTP/1.1\nhost: x\r\n\r\n", 400},
      {"bare LF heads", "GET / HTTP/1.1\n\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nhost : x\r\n\r\n", 400},
      {"empty field name", "GET / HTTP/1.1\r\n: x\r\n\r\n", 400},
      {"non-token byte in name", "GET / HTTP/1.1\r\nho(st: x\r\n\r\n", 400},
      {"field line without colon", "GET / HTTP/1.1\r\nhost x\r\n\r\n", 400},
      {"first field line starts with SP", "GET / HTTP/1.1\r\n host: x\r\n\r\n", 400},
      {"obs-fold", "GET / HTTP/1.1\r\nfoo: bar\r\n baz\r\n\r\n", 400},
      {"NUL in value", nul_value, 400},
      {"CTL in value", "GET / HTTP/1.1\r\nx: a\x01z\r\n\r\n", 400},
      {"DEL in value", "GET / HTTP/1.1\r\nx: a\x7fz\r\n\r\n", 400},
      {"bare LF ending a field line", "GET / HTTP/1.1\r\nx: a\n\r\n", 400},
      {"bare CR inside the head", "GET / HTTP/1.1\r\nx: a\rb\r\n\r\n", 400},
      {"content-length then chunked",
       "POST / HTTP/1.1\r\ncontent-length: 3\r\ntransfer-encoding: chunked\r\n\r\n", 400},
      {"chunked then content-length",
       "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\ncontent-length: 3\r\n\r\n", 400},
      {"chunked then another coding",
       "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\ntransfer-encoding: gzip\r\n\r\n", 400},
      {"chunked twice", "POST / HTTP/1.1\r\ntransfer-encoding: chunked, chunked\r\n\r\n", 400},
      {"gzip only", "POST / HTTP/1.1\r\ntransfer-encoding: gzip\r\n\r\n", 400},
      {"chunked, gzip", "POST / HTTP/1.1\r\ntransfer-encoding: chunked, gzip\r\n\r\n", 400},
      {"xchunked", "POST / HTTP/1.1\r\ntransfer-encoding: xchunked\r\n\r\n", 400},
      {"empty transfer-encoding", "POST / HTTP/1.1\r\ntransfer-encoding: \r\n\r\n", 400},
      {"differing content lengths",
       "POST / HTTP/1.1\r\ncontent-length: 3\r\ncontent-length: 4\r\n\r\n", 400},
      {"differing lengths in one field", "POST / HTTP/1.1\r\ncontent-length: 3, 4\r\n\r\n", 400},
      {"negative length", "POST / HTTP/1.1\r\ncontent-length: -1\r\n\r\n", 400},
      {"plus sign", "POST / HTTP/1.1\r\ncontent-length: +3\r\n\r\n", 400},
      {"empty length", "POST / HTTP/1.1\r\ncontent-length: \r\n\r\n", 400},
      {"hex length", "POST / HTTP/1.1\r\ncontent-length: 0x3\r\n\r\n", 400},
      {"length over 64 bits", "POST / HTTP/1.1\r\ncontent-length: 18446744073709551616\r\n\r\n",
       400},
      {"101 fields", head_with_fields(101), 431},
      {"417,793-byte head", head_with_field_value(417'793 - 23), 431},
      {"65,535-byte target", head_with_target(65'535), 414},
      {"long target with 101 fields",
       "GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\n" + head_with_fields(101).substr(16),
       431},
      {"long target with a bad field line",
       "GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\nbad line\r\n\r\n", 400},
      {"long target in a head over the limit",
       "GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\nx: " + std::string(360'000, 'v') +
           "\r\n\r\n",
       431},
      {"bad field line before the 101st field",
       "GET / HTTP/1.1\r\nbad\r\n" + head_with_fields(101).substr(16), 400},
  };
  // An incomplete head would report 0, so the 400 for bare LF heads also shows that the scanner
  // does not wait for a CRLF that never comes.
  for (const auto& c : cases) {
    EXPECT_EQ(run_whole(c.bytes).status, c.status) << c.name;
  }
}

TEST(Http1Head, LimitsAreServedUpToTheirValue) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"417,792-byte head", head_with_field_value(417'792 - 23)},
      {"70,000-byte field value", head_with_field_value(70'000)},
      {"100 fields", head_with_fields(100)},
      {"65,534-byte target", head_with_target(65'534)},
  };
  // The size cases subtract 23 to hit an exact head size. If the builder's fixed text changes,
  // this stops the test before it probes the wrong byte.
  ASSERT_EQ(head_with_field_value(0).size(), 23u);
  for (const auto& c : cases) {
    Outcome o = run_whole(c.bytes);
    EXPECT_EQ(o.status, 200) << c.name;
    EXPECT_EQ(o.head_length, c.bytes.size()) << c.name;
  }
}

TEST(Http1Head, AnOversizedHeadIsRefusedBeforeItEnds) {
  // A client that never ends its head gets 431 once the limit is passed.
  std::string endless = "GET / HTTP/1.1\r\nx: " + std::string(kMaxHeadBytes, 'v');
  // The text is 19 bytes of head start plus kMaxHeadBytes of value, so it passes the limit by 19
  // bytes without ending a line. The next check stops exactly at the limit, where the scanner must
  // still wait for more.
  EXPECT_EQ(run_scanner(endless, {1000, 100'000, kMaxHeadBytes - 1}).status, 431);
  EXPECT_EQ(run_scanner(endless.substr(0, kMaxHeadBytes), {}).status, 0);
}

TEST(Http1Head, TooManyFieldsAreRefusedBeforeTheHeadEnds) {
  std::string head = head_with_fields(101);
  head.resize(head.size() - 2);  // no blank line yet
  EXPECT_EQ(run_whole(head).status, 431);
  std::string hundred = head_with_fields(100);
  // Exactly 100 finished field lines are allowed, so without the blank line the scanner has to ask
  // for more rather than refuse.
  hundred.resize(hundred.size() - 2);
  EXPECT_EQ(run_whole(hundred).status, 0);
}

TEST(Http1Head, SplitAtEveryByteGivesTheSameOutcome) {
  const std::string heads[] = {
      "GET /api/entries HTTP/1.1\r\nHost: 127.0.0.1:3030\r\nAccept: */*\r\n\r\n",
      "\r\n\r\nPOST /a?b=c HTTP/1.0\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhello",
      "GET / HTTP/1.1\r\nx: a\rb\r\n\r\n",
      "GET / HTTP/1.1\nhost: x\r\n\r\n",
      "G@T / HTTP/1.1\r\n\r\n",
      "POST / HTTP/1.1\r\ntransfer-encoding: gzip\r\n\r\n",
      head_with_fields(101),
  };
  for (const auto& bytes : heads) {
    const Outcome whole = run_whole(bytes);
    // A status of 0 would mean that the sample never reaches a verdict, whatever the cuts.
    ASSERT_NE(whole.status, 0) << bytes;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
      ASSERT_EQ(run_scanner(bytes, {cut}), whole) << bytes << " cut at " << cut;
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < bytes.size(); ++i) every_byte.push_back(i);
    ASSERT_EQ(run_scanner(bytes, every_byte), whole) << bytes << " byte by byte";
  }
}

TEST(Http1Head, ParsesRequestFramingAndConnectionOptions) {
  struct Case {
    const char* bytes;
    HttpVersion version;
    BodyFraming::Kind framing;
    std::uint64_t length;
    bool keep_alive;
    bool expect_continue;
  };
  using K = BodyFraming::Kind;
  // Equal repeated lengths collapse into one: 12 and "12, 12" give 12. A coding ahead of chunked
  // is accepted as long as chunked comes last. HTTP/1.0 differs: persistence must be asked for, is
  // refused with a chunked body even then, and the expect field has no effect. Without length
  // framing the length is 0.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", HttpVersion::http11, K::none, 0, true, false},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", HttpVersion::http11, K::none, 0, false,
       false},
      {"GET / HTTP/1.0\r\n\r\n", HttpVersion::http10, K::none, 0, false, false},
      {"GET / HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", HttpVersion::http10, K::none, 0, true,
       false},
      {"POST / HTTP/1.1\r\nContent-Length: 12\r\ncontent-length: 12, 12\r\n\r\n",
       HttpVersion::http11, K::length, 12, true, false},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", HttpVersion::http11,
       K::chunked, 0, true, false},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n",
       HttpVersion::http10, K::chunked, 0, false, false},
      {"PUT / HTTP/1.1\r\nexpect: 100-Continue\r\ncontent-length: 1\r\n\r\n", HttpVersion::http11,
       K::length, 1, true, true},
      {"PUT / HTTP/1.0\r\nexpect: 100-continue\r\ncontent-length: 1\r\n\r\n", HttpVersion::http10,
       K::length, 1, false, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_head(c.bytes);
    ASSERT_TRUE(parsed) << c.bytes << name_of(parsed.error());
    EXPECT_EQ(parsed->request.version, c.version) << c.bytes;
    EXPECT_EQ(parsed->framing.kind, c.framing) << c.bytes;
    EXPECT_EQ(parsed->framing.length, c.length) << c.bytes;
    EXPECT_EQ(parsed->keep_alive, c.keep_alive) << c.bytes;
    EXPECT_EQ(parsed->expect_continue, c.expect_continue) << c.bytes;
  }
}

TEST(Http1Head, KeepsMethodTargetAndFieldsAsSent) {
  // An unknown method is no error, percent escapes are not decoded and raw bytes above 0x7F pass
  // through. Only the spaces and tabs around a field value are dropped.
  auto parsed = parse_head(
      "\r\nFOO /a%20b?x=\xc3\xa9 HTTP/1.1\r\nX-Mixed: \t spaced value \t\r\nEmpty:\r\n\r\n");
  ASSERT_TRUE(parsed);
  const Request& r = parsed->request;
  EXPECT_EQ(r.method, "FOO");
  EXPECT_EQ(r.target, "/a%20b?x=\xc3\xa9");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].name, "X-Mixed");
  EXPECT_EQ(r.headers[0].value, "spaced value");
  EXPECT_EQ(r.headers[1].name, "Empty");
  EXPECT_EQ(r.headers[1].value, "");
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace quorvet::server::http1
