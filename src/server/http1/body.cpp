#include "server/http1/body.hpp"

#include <algorithm>

#include "hex.hpp"

namespace quorvet::server::http1 {
namespace {

// chunk-size [ chunk-ext ], the line without its CRLF. Extensions are skipped (none has a meaning
// here) but must hold no control bytes. Sizes beyond 64 bits are malformed.
bool parse_chunk_size(std::string_view line, std::uint64_t& size) noexcept {
  std::size_t i = 0;
  size = 0;
  for (; i < line.size() && hex_value(line[i]) >= 0; ++i) {
    if (size >> 60) return false;
    size = size * 16 + static_cast<std::uint64_t>(hex_value(line[i]));
  }
  if (i == 0) return false;
  std::string_view rest = line.substr(i);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty()) return true;
  if (rest.front() != ';') return false;
  for (unsigned char c : rest)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace

BodyDecoder::BodyDecoder(BodyFraming framing, std::uint64_t limit) noexcept
    : framing_(framing), limit_(limit) {}

BodyDecoder::Step BodyDecoder::feed(std::string_view input, std::string* out) {
  switch (framing_.kind) {
    case BodyFraming::Kind::none:
      return {Status::done, 0};
    case BodyFraming::Kind::length:
      return feed_length(input, out);
    case BodyFraming::Kind::chunked:
      return feed_chunked(input, out);
  }
  return {Status::malformed, 0};
}

bool BodyDecoder::take_content(std::string_view piece, std::string* out) {
  if (piece.size() > limit_ - seen_) return false;
  seen_ += piece.size();
  if (out) out->append(piece);
  return true;
}

BodyDecoder::Step BodyDecoder::feed_length(std::string_view input, std::string* out) {
  // A declared length over the limit is refused before any byte is taken.
  if (framing_.length > limit_) return {Status::too_large, 0};
  const std::uint64_t left = framing_.length - seen_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
  take_content(input.substr(0, n), out);
  return {seen_ == framing_.length ? Status::done : Status::need_more, n};
}

// chunked-body = *chunk last-chunk trailer-section CRLF
// chunk        = chunk-size [ chunk-ext ] CRLF chunk-data CRLF
// Lines must end in CRLF. Content is counted as it arrives, so a chunk that would pass the limit
// is refused at the first byte over it, not at its size line.
BodyDecoder::Step BodyDecoder::feed_chunked(std::string_view input, std::string* out) {
  std::size_t pos = 0;
  while (pos < input.size()) {
    switch (state_) {
      case State::size_line:
      case State::trailer: {
        auto lf = input.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
        line_.append(input.substr(pos, end - pos));
        pos = end;
        const std::size_t cap = state_ == State::size_line ? kMaxChunkLineBytes : kMaxTrailerBytes;
        if (line_.size() + (state_ == State::trailer ? trailer_bytes_ : 0) > cap)
          return {Status::malformed, pos};
        if (lf == std::string_view::npos) return {Status::need_more, pos};
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return {Status::malformed, pos};
        std::string_view line(line_.data(), line_.size() - 2);
        if (line.find('\r') != std::string_view::npos) return {Status::malformed, pos};
        if (state_ == State::size_line) {
          if (!parse_chunk_size(line, chunk_left_)) return {Status::malformed, pos};
          state_ = chunk_left_ == 0 ? State::trailer : State::data;
        } else if (line.empty()) {
          state_ = State::finished;
          line_.clear();
          return {Status::done, pos};
        } else {
          trailer_bytes_ += line_.size();  // trailer fields are read past and dropped
        }
        line_.clear();
        break;
      }
      case State::data: {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, input.size() - pos));
        if (!take_content(input.substr(pos, n), out)) return {Status::too_large, pos};
        pos += n;
        chunk_left_ -= n;
        if (chunk_left_ == 0) state_ = State::data_crlf;
        break;
      }
      case State::data_crlf: {
        // Both bytes of the CRLF after the data, possibly split across reads.
        line_.push_back(input[pos++]);
        if (line_.size() < 2) break;
        if (line_ != "\r\n") return {Status::malformed, pos};
        line_.clear();
        state_ = State::size_line;
        break;
      }
      case State::finished:
        return {Status::done, pos};
    }
  }
  return {state_ == State::finished ? Status::done : Status::need_more, pos};
}

}  // namespace quorvet::server::http1
