// HTTP/1 request body: the decoder gives the same outcome, the same content and the same end
// wherever the bytes are split (every split point, and one byte at a time, for inputs up to
// kSplitLimit bytes); draining (no output) ends where reading ends; content never passes the
// limit. Input: a framing byte (even: content-length, odd: chunked), two bytes of declared length,
// two bytes of limit, then the bytes after the head.
#include "check.hpp"
#include "server/http1/body.hpp"

#include <string>

using namespace quorvet;
using server::http1::BodyDecoder;
using server::http1::BodyFraming;

namespace {

constexpr std::size_t kSplitLimit = 512;

struct Outcome {
  BodyDecoder::Status status;
  std::size_t consumed;  // meaningful when done
  std::string content;
};

// Feeds `input` in the given pieces, the way the connection does: each feed sees the bytes not
// yet consumed plus the newly arrived ones.
Outcome decode(BodyFraming framing, std::uint64_t limit, std::string_view input,
               std::size_t piece, bool keep_content = true) {
  BodyDecoder decoder(framing, limit);
  Outcome outcome{BodyDecoder::Status::need_more, 0, {}};
  std::size_t start = 0;
  std::size_t arrived = 0;
  while (true) {
    arrived = std::min(input.size(), arrived + piece);
    const auto step = decoder.feed(input.substr(start, arrived - start),
                                   keep_content ? &outcome.content : nullptr);
    start += step.consumed;
    outcome.status = step.status;
    outcome.consumed = start;
    if (step.status != BodyDecoder::Status::need_more || arrived == input.size()) break;
  }
  FUZZ_CHECK(decoder.content_bytes() <= limit, input);
  return outcome;
}

void check_same(const Outcome& a, const Outcome& b, std::string_view story) {
  FUZZ_CHECK(a.status == b.status, story);
  if (a.status == BodyDecoder::Status::done) {
    FUZZ_CHECK(a.consumed == b.consumed, story);
    FUZZ_CHECK(a.content == b.content, story);
  }
  if (a.status == BodyDecoder::Status::need_more) FUZZ_CHECK(a.content == b.content, story);
}

// Two pieces split at `at`.
Outcome decode_split(BodyFraming framing, std::uint64_t limit, std::string_view input,
                     std::size_t at) {
  BodyDecoder decoder(framing, limit);
  Outcome outcome{BodyDecoder::Status::need_more, 0, {}};
  auto step = decoder.feed(input.substr(0, at), &outcome.content);
  outcome.status = step.status;
  outcome.consumed = step.consumed;
  if (step.status != BodyDecoder::Status::need_more) return outcome;
  FUZZ_CHECK(step.consumed == at, input);  // need_more takes every byte given
  step = decoder.feed(input.substr(at), &outcome.content);
  outcome.status = step.status;
  outcome.consumed = at + step.consumed;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  BodyFraming framing;
  framing.kind = data[0] % 2 == 0 ? BodyFraming::Kind::length : BodyFraming::Kind::chunked;
  framing.length = static_cast<std::uint64_t>(data[1]) | (static_cast<std::uint64_t>(data[2]) << 8);
  const std::uint64_t limit = static_cast<std::uint64_t>(data[3]) | (static_cast<std::uint64_t>(data[4]) << 8);
  const std::string_view input = fuzz::as_text(data + 5, size - 5);

  const Outcome whole = decode(framing, limit, input, input.size() + 1);
  if (whole.status == BodyDecoder::Status::done) {
    FUZZ_CHECK(whole.consumed <= input.size(), input);
    if (framing.kind == BodyFraming::Kind::length)
      FUZZ_CHECK(whole.content == input.substr(0, framing.length), input);
  }
  FUZZ_CHECK(whole.content.size() <= limit, input);

  const Outcome drained = decode(framing, limit, input, input.size() + 1, false);
  FUZZ_CHECK(drained.status == whole.status, input);
  if (whole.status == BodyDecoder::Status::done) FUZZ_CHECK(drained.consumed == whole.consumed, input);

  if (input.size() > kSplitLimit) return 0;
  for (std::size_t at = 0; at <= input.size(); ++at) {
    check_same(whole, decode_split(framing, limit, input, at), input);
  }
  check_same(whole, decode(framing, limit, input, 1), input);
  return 0;
}
