#pragma once
// Request body framing: takes the bytes after the head, removes the transfer coding and counts
// the content against a limit. Works on whatever part of the body has arrived; the connection
// feeds it again when more bytes come in. Pure code over bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/http1/head.hpp"

namespace quorvet::server::http1 {

// The longest chunk-size line (size, extensions, CRLF) and the most trailer bytes accepted.
inline constexpr std::size_t kMaxChunkLineBytes = 4096;
inline constexpr std::size_t kMaxTrailerBytes = 16'384;

class BodyDecoder {
 public:
  enum class Status : std::uint8_t {
    need_more,  // all given bytes were taken; the body goes on
    done,       // the body ended; `consumed` says where (the next request may follow)
    too_large,  // the content would exceed the limit; nothing past the limit was stored
    malformed,  // the chunked framing is broken
  };
  struct Step {
    Status status;
    std::size_t consumed;  // bytes of the input taken, including framing
  };

  // `limit`: the most content bytes (after decoding) this body may carry.
  BodyDecoder(BodyFraming framing, std::uint64_t limit) noexcept;

  // Decodes as much of `input` as belongs to the body. Content is appended to `out`, or counted
  // and dropped when `out` is null (draining a body nobody reads).
  Step feed(std::string_view input, std::string* out);

  // Content bytes seen so far.
  [[nodiscard]] std::uint64_t content_bytes() const noexcept { return seen_; }

 private:
  enum class State : std::uint8_t { size_line, data, data_crlf, trailer, finished };

  Step feed_length(std::string_view input, std::string* out);
  Step feed_chunked(std::string_view input, std::string* out);
  // Takes up to `want` content bytes; false when they would pass the limit.
  bool take_content(std::string_view piece, std::string* out);

  BodyFraming framing_;
  std::uint64_t limit_;
  std::uint64_t seen_ = 0;
  State state_ = State::size_line;
  std::uint64_t chunk_left_ = 0;  // content bytes left in the current chunk
  std::string line_;              // a chunk-size or trailer line split across reads
  std::size_t trailer_bytes_ = 0;
};

}  // namespace quorvet::server::http1
