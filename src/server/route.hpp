#pragma once
// What a route makes of a request head before any body byte is read. A route either answers at
// once (a handler without a body, a rejection of the path identifier or of the content type), or
// asks the connection to read the body (at most kMaxBodyBytes after transfer decoding) and then
// finishes the request with it. Handlers never see a socket.

#include <cstddef>
#include <expected>
#include <functional>
#include <utility>

#include "server/message.hpp"

namespace quorvet::server {

// The body limit, counted after any transfer coding is removed.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

// A handler's outcome: a response, or a fatal error that closes the connection without one.
using HandlerResult = std::expected<Response, Fatal>;

class Plan {
 public:
  using BodyHandler = std::function<HandlerResult(Request&)>;

  static Plan respond(HandlerResult result) { return Plan(std::move(result)); }
  static Plan respond(Response response) { return Plan(HandlerResult(std::move(response))); }
  // The connection reads the body into request.body (sending "100 Continue" first if the client
  // waits for it), then calls `then`. A body over the limit or a failed read never reaches `then`:
  // the connection answers with body_too_large() / body_unreadable() of the extractors instead.
  static Plan read_body(BodyHandler then) { return Plan(std::move(then)); }

  [[nodiscard]] bool needs_body() const noexcept { return static_cast<bool>(then_); }
  [[nodiscard]] HandlerResult& result() noexcept { return result_; }
  [[nodiscard]] const BodyHandler& body_handler() const noexcept { return then_; }

 private:
  explicit Plan(HandlerResult r) : result_(std::move(r)) {}
  explicit Plan(BodyHandler then) : result_(Response{}), then_(std::move(then)) {}

  HandlerResult result_;
  BodyHandler then_;
};

}  // namespace quorvet::server
