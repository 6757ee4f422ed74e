#pragma once
// Turning a request into a handler's inputs: the entry identifier from the path, and the entry from
// a JSON body. Each step either gives its value or a RequestRejection, which is the whole answer:
// the handler does not run, the entry list is not touched.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "entry.hpp"
#include "server/message.hpp"
#include "server/route.hpp"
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
// (`description` is a one-line account, e.g. "error reading a body from connection").
[[nodiscard]] RequestRejection body_too_large();
[[nodiscard]] RequestRejection body_unreadable(std::string_view description);
// The refusal of an entry body's plan: body_too_large(), or body_unreadable() with "error reading
// a body from connection", as a response.
[[nodiscard]] Response refuse_entry_body(BodyFailure failure);

// Why a received body gave no entry: a rejection (it is not JSON, or not an entry), or a fatal
// error of the request (a default the entry needs, a fresh id or the clock, could not be had).
using EntryBodyFailure = std::variant<RequestRejection, Fatal>;

// Decodes a received body as one Entry. Decoding stops once the entry is complete: what follows
// it is not examined. Syntax failures answer 400, entries that do not fit 422, each with the
// reader's message, error path and position.
[[nodiscard]] std::expected<Entry, EntryBodyFailure> extract_entry_body(std::string_view body);

// The handler result that answers a failure: the rejection's response, or the fatal error.
[[nodiscard]] HandlerResult answer(EntryBodyFailure failure);

// The body step of a route, in order: the content type (a rejection answers at once, before any
// body byte is read), then, once the connection has received the body, the decoding; `then` runs
// with the entry and gives the handler's result. Decoding and `then` run where `where` says.
template <class Then>
[[nodiscard]] Plan with_entry_body(const Request& request, Where where, Then then) {
  if (auto rejection = check_json_content_type(request)) return Plan::respond(rejection->response());
  return Plan::read_body(
      [then = std::move(then)](Request& received) -> HandlerResult {
        auto entry = extract_entry_body(received.body);
        if (!entry) return answer(std::move(entry.error()));
        return then(std::move(*entry));
      },
      &refuse_entry_body, where);
}

}  // namespace quorvet::server
