#pragma once
// The HTTP/1 request head: finding where it ends in a growing buffer, and parsing it into a
// Request plus what the connection needs to frame the body and keep the connection. Pure code
// over bytes; nothing here reads a socket.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "server/message.hpp"

namespace quorvet::server::http1 {

// A head (request line, fields, blank line) longer than this is answered 431.
inline constexpr std::size_t kMaxHeadBytes = 417'792;
// More header fields than this are answered 431.
inline constexpr std::size_t kMaxHeaderFields = 100;
// A request target longer than this is answered 414.
inline constexpr std::size_t kMaxTargetBytes = 65'534;

// Why a head cannot be served. Each kind maps to one automatic status (status_of).
enum class HeadError : std::uint8_t {
  bad_method,             // 400: empty method or a byte outside the token set
  bad_target,             // 400: empty target or a CTL, SP or DEL in it
  bad_version,            // 400: anything but "HTTP/1.0" or "HTTP/1.1" ending the request line
  bad_field_name,         // 400: empty name, a non-token byte, space before ":", no ":"
  bad_field_value,        // 400: NUL, CTL or DEL in a value
  bad_line_ending,        // 400: a bare CR or bare LF
  folded_field,           // 400: a field line starting with SP or HTAB (obs-fold)
  bad_content_length,     // 400: not a plain decimal number, or differing values
  bad_transfer_encoding,  // 400: the final coding is not chunked, or chunked appears twice
  length_and_chunked,     // 400: content-length together with transfer-encoding
  target_too_long,        // 414
  too_many_fields,        // 431
  head_too_large,         // 431
};

[[nodiscard]] std::uint16_t status_of(HeadError error) noexcept;
// A short name of the defect, for test messages.
[[nodiscard]] std::string_view name_of(HeadError error) noexcept;

// How the request body is delimited.
struct BodyFraming {
  enum class Kind : std::uint8_t { none, length, chunked };
  Kind kind = Kind::none;
  std::uint64_t length = 0;  // for Kind::length

  [[nodiscard]] bool has_body() const noexcept {
    return kind == Kind::chunked || (kind == Kind::length && length > 0);
  }
};

struct ParsedHead {
  Request request;
  BodyFraming framing;
  bool keep_alive = true;       // the connection may serve another request after this one
  bool expect_continue = false; // an HTTP/1.1 client waits for "100 Continue" before the body
};

// Finds the end of a head in a buffer that grows by appending. Feed it the whole buffered text
// (from the head's first byte) each time; it resumes where it stopped.
class HeadScanner {
 public:
  enum class Status : std::uint8_t {
    need_more,  // no end yet; read more bytes
    complete,   // head_length() bytes form the head (or end at the first defect; parse them)
    too_large,  // the head exceeds kMaxHeadBytes: answer 431
  };

  Status scan(std::string_view buffered) noexcept;
  // The bytes to hand to parse_head: the whole head, or up to a defect that already decides
  // the answer (a bare LF or CR, one field line too many).
  [[nodiscard]] std::size_t head_length() const noexcept { return length_; }

 private:
  std::size_t pos_ = 0;           // next byte to examine
  std::size_t lines_ = 0;         // complete non-empty lines seen
  bool content_seen_ = false;     // a non-empty line has begun (leading CRLFs are skipped)
  std::size_t line_start_ = 0;
  std::size_t length_ = 0;
};

// Parses the bytes HeadScanner marked. On success the request holds method, target, version and
// fields (names as spelled); the body is not touched.
[[nodiscard]] std::expected<ParsedHead, HeadError> parse_head(std::string_view head);

}  // namespace quorvet::server::http1
