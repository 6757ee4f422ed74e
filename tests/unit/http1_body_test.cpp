/*
 * Drives the request body decoder with chunked and fixed-length framing, delivering input in
 * pieces as a connection would. decode() gathers status, content and bytes consumed, while some
 * tests call feed() directly to discard content. The cases cover where a body ends, which framing
 * is malformed and how the size limit applies.
 */
#include "server/http1/body.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvet::server::http1 {
namespace {

using Status = BodyDecoder::Status;
// Equal to 32 chunks of 65,536 bytes, which the limit test uses to land exactly on it.
constexpr std::uint64_t kLimit = 2'097'152;

struct Decoded {
  Status status;
  std::string content;
  std::size_t consumed;  // total bytes of input taken
};

// Feeds `bytes` in pieces of `piece` bytes, as reads would deliver them.
Decoded decode(BodyFraming framing, std::string_view bytes, std::size_t piece,
               std::uint64_t limit = kLimit) {
  BodyDecoder decoder(framing, limit);
  Decoded d{Status::need_more, {}, 0};
  std::size_t available = 0;
  while (true) {
    // The window grows by one piece a round, and bytes the decoder left are offered again with the
    // new ones. `piece` must be above zero, or the loop would not advance.
    available = std::min(bytes.size(), available + piece);
    auto step = decoder.feed(bytes.substr(d.consumed, available - d.consumed), &d.content);
    d.consumed += step.consumed;
    d.status = step.status;
    // Running out of input also ends the loop, so an unfinished body comes back as need_more.
    if (step.status != Status::need_more || available == bytes.size()) return d;
  }
}

BodyFraming chunked() { return {BodyFraming::Kind::chunked, 0}; }
BodyFraming length(std::uint64_t n) { return {BodyFraming::Kind::length, n}; }

TEST(Http1Body, ChunkedFramingAtEverySplit) {
  struct Case {
    const char* name;
    std::string bytes;
    Status status;
    std::string content;
    std::size_t consumed;  // for done: where the next request starts
  };
  // In the first case the chunks take 10 and 11 bytes and the ending 5, so 26 are consumed and
  // "GET" remains. The 17-digit size is 2^64, one more than 64 bits can hold.
  const Case cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nGET", Status::done, "hello world", 26},
      {"upper-case hex and extension", "A;name=\"v\"\r\n0123456789\r\n0\r\n\r\n", Status::done,
       "0123456789", 29},
      {"trailer fields dropped", "3\r\nabc\r\n0\r\nx-sum: 1\r\n\r\n", Status::done, "abc", 23},
      {"empty body", "0\r\n\r\n", Status::done, "", 5},
      {"not hex", "g\r\nx\r\n0\r\n\r\n", Status::malformed, "", 0},
      {"missing size", "\r\nx\r\n0\r\n\r\n", Status::malformed, "", 0},
      {"data without CRLF", "3\r\nabcX\r\n0\r\n\r\n", Status::malformed, "abc", 0},
      {"bare LF after size", "3\nabc\r\n0\r\n\r\n", Status::malformed, "", 0},
      {"size over 64 bits", "10000000000000000\r\n", Status::malformed, "", 0},
      {"unfinished", "5\r\nhel", Status::need_more, "hel", 0},
  };
  for (const auto& c : cases) {
    // Growing the piece from one byte to the whole input puts the first break at every position,
    // including inside a CRLF or a size.
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      Decoded d = decode(chunked(), c.bytes, piece);
      ASSERT_EQ(d.status, c.status) << c.name << " piece " << piece;
      ASSERT_EQ(d.content, c.content) << c.name << " piece " << piece;
      // The zeros listed for other outcomes are not compared.
      if (c.status == Status::done) {
        ASSERT_EQ(d.consumed, c.consumed) << c.name;
      }
    }
  }
}

std::string chunks(std::size_t count, std::size_t size) {
  std::string out;
  char line[32];
  // Chunk sizes are hexadecimal, so 65,536 is written as 10000. The closing zero chunk is left to
  // the caller.
  std::snprintf(line, sizeof line, "%zx\r\n", size);
  for (std::size_t i = 0; i < count; ++i) out.append(line).append(size, 'x').append("\r\n");
  return out;
}

TEST(Http1Body, DecodedSizeLimitOnBothSides) {
  const std::string at_limit = chunks(32, 65'536) + "0\r\n\r\n";
  Decoded ok = decode(chunked(), at_limit, 8192);
  EXPECT_EQ(ok.status, Status::done);
  EXPECT_EQ(ok.content.size(), kLimit);

  // The 32 chunks fill the limit exactly, so the single "y" is what exceeds it.
  const std::string one_more = chunks(32, 65'536) + "1\r\ny\r\n0\r\n\r\n";
  EXPECT_EQ(decode(chunked(), one_more, 8192).status, Status::too_large);
  const std::string one_big = chunks(1, kLimit + 1) + "0\r\n\r\n";
  Decoded big = decode(chunked(), one_big, 65'536);
  EXPECT_EQ(big.status, Status::too_large);
  // Even when one chunk announces too much, the content stored must stay within the limit.
  EXPECT_LE(big.content.size(), kLimit);

  EXPECT_EQ(decode(length(kLimit), std::string(kLimit, 'x'), 65'536).status, Status::done);
  // A declared length over the limit is refused before any byte is taken.
  BodyDecoder over(length(kLimit + 1), kLimit);
  EXPECT_EQ(over.feed("xyz", nullptr).status, Status::too_large);
}

TEST(Http1Body, ContentLengthStopsAtItsEndAndDrainsWithoutStoring) {
  Decoded d = decode(length(5), "helloGET / HTTP/1.1", 3);
  EXPECT_EQ(d.status, Status::done);
  EXPECT_EQ(d.content, "hello");
  EXPECT_EQ(d.consumed, 5u);

  BodyDecoder drain(length(4), 65'536);
  // A null destination discards the content, but its bytes are still counted.
  auto step = drain.feed("ab", nullptr);
  EXPECT_EQ(step.status, Status::need_more);
  step = drain.feed("cdGET", nullptr);
  EXPECT_EQ(step.status, Status::done);
  // Two bytes complete the four, and "GET" is left for the next request.
  EXPECT_EQ(step.consumed, 2u);
  EXPECT_EQ(drain.content_bytes(), 4u);
}

}  // namespace
}  // namespace quorvet::server::http1
