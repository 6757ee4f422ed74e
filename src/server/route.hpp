#pragma once
// What a route makes of a request head before any body byte is read. A route either answers at
// once (a handler without a body, a rejection of the path identifier or of the content type), or
// asks the connection to read the body (at most kMaxBodyBytes after transfer decoding) and then
// finishes the request with it. Handlers never see a socket.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <utility>

#include "server/message.hpp"

namespace quorvet::server {

// The body limit, counted after any transfer coding is removed.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

// A handler's outcome: a response, or a fatal error that closes the connection without one.
using HandlerResult = std::expected<Response, Fatal>;

// Where the work of a plan runs.
enum class Run : std::uint8_t {
  here,      // on the connection's own thread
  blocking,  // on the pool for blocking work: the work waits on the disk (a save), and must not
             // hold up the other connections of the connection's thread meanwhile
};

class Plan {
 public:
  using BodyHandler = std::function<HandlerResult(Request&)>;

  static Plan respond(HandlerResult result) { return Plan(std::move(result)); }
  static Plan respond(Response response) { return Plan(HandlerResult(std::move(response))); }
  // The connection reads the body into request.body (sending "100 Continue" first if the client
  // waits for it), then calls `then`. A body over the limit or a failed read never reaches `then`:
  // the connection answers with body_too_large() / body_unreadable() of the extractors instead.
  static Plan read_body(BodyHandler then, Run where = Run::here) {
    return Plan(std::move(then), true, where);
  }
  // The connection calls `work` without reading the body, where `where` says, and answers with
  // its result.
  static Plan call(BodyHandler work, Run where) { return Plan(std::move(work), false, where); }

  [[nodiscard]] bool needs_body() const noexcept { return reads_body_; }
  // Whether work remains to be called (read_body() or call()); else result() is the answer.
  [[nodiscard]] bool has_work() const noexcept { return static_cast<bool>(then_); }
  [[nodiscard]] Run where() const noexcept { return where_; }
  [[nodiscard]] HandlerResult& result() noexcept { return result_; }
  [[nodiscard]] const BodyHandler& body_handler() const noexcept { return then_; }

 private:
  explicit Plan(HandlerResult r) : result_(std::move(r)) {}
  Plan(BodyHandler then, bool reads_body, Run where)
      : result_(Response{}), then_(std::move(then)), reads_body_(reads_body), where_(where) {}

  HandlerResult result_;
  BodyHandler then_;
  bool reads_body_ = false;
  Run where_ = Run::here;
};

}  // namespace quorvet::server
