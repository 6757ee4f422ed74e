#pragma once
// Turning a request into a handler's inputs: the entry identifier from the path, and the entry from
// a JSON body. Each step either gives its value or a RequestRejection, which is the whole answer:
// the handler does not run, the entry list is not touched.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/message.hpp"
#include "uuid.hpp"

namespace quorvet::server {

enum class RejectionKind : std::uint8_t {
  invalid_entry_id,          // 400
  unsupported_content_type,  // 415
  body_too_large,            // 413
  body_unreadable,           // 400
  malformed_json,            // 400
  json_not_an_entry,         // 422
};

// The kind's name as the "rejecting request" event reports it (e.g. "MalformedJson").
[[nodiscard]] std::string_view kind_name(RejectionKind kind) noexcept;

// An answer given instead of running a handler: a status and a plain-text body.
struct RequestRejection {
  RejectionKind kind;
  std::uint16_t status;
  std::string text;

  // The response: the status, content-type "text/plain; charset=utf-8", the text as body.
  [[nodiscard]] Response response() const;
};

// Builds a rejection and emits the trace-level "rejecting request" event for it.
[[nodiscard]] RequestRejection reject(RejectionKind kind, std::string text);

// Decodes the raw ":id" segment (percent-decoded, then read as a UUID in any of its four forms).
[[nodiscard]] std::expected<Uuid, RequestRejection> extract_entry_id(std::string_view raw_segment);

// The first step of reading an entry body: the content type must be JSON. Nothing when it is.
[[nodiscard]] std::optional<RequestRejection> check_json_content_type(const Request& request);

// The answers to a body that could not be received: over the limit, or a failed read
// (`description` is the connection's one-line account, e.g. "error reading a body from connection").
[[nodiscard]] RequestRejection body_too_large();
[[nodiscard]] RequestRejection body_unreadable(std::string_view description);

}  // namespace quorvet::server
