#pragma once
// What a route makes of a request head before any body byte is read. A route either answers at
// once (a handler without a body, a rejection of the path identifier or of the content type), or
// leaves work for the connection to run, where the plan says: after reading the body (at most
// kMaxBodyBytes after transfer decoding), or without reading one. Handlers never see a socket.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

#include "server/message.hpp"
#include "server/where.hpp"

namespace quorvet::server {

// The body limit, counted after any transfer coding is removed.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

// A handler's outcome: a response, or a fatal error that closes the connection without one.
using HandlerResult = std::expected<Response, Fatal>;

// Why a body the plan asked for could not be had.
enum class BodyFailure : std::uint8_t {
  too_large,   // over kMaxBodyBytes (declared or counted)
  unreadable,  // malformed framing, or the connection failed while reading it
};

// The answer a route gives to a body it asked for and could not have.
using BodyRefusal = Response (*)(BodyFailure failure);

class Plan {
 public:
  // The work left to the connection; it gets the request, with its body when the plan read one.
  using Work = std::function<HandlerResult(Request&)>;

  static Plan respond(HandlerResult result) { return Plan(std::move(result)); }
  static Plan respond(Response response) { return Plan(HandlerResult(std::move(response))); }
  // The connection reads the body into request.body (sending "100 Continue" first if the client
  // waits for it), then runs `then` where `where` says. A body it cannot have never reaches
  // `then`: `refuse` gives the answer instead.
  static Plan read_body(Work then, BodyRefusal refuse, Where where = Where::here) {
    Plan plan(std::move(then), where);
    plan.refuse_ = refuse;
    return plan;
  }
  // What the connection may try on its own thread before any work is sent elsewhere: the answer,
  // or nothing when it would have to wait (then the work runs where the plan says).
  using Attempt = std::function<std::optional<HandlerResult>(Request&)>;

  // The connection runs `work` where `where` says, without reading the body.
  static Plan call(Work work, Where where) { return Plan(std::move(work), where); }
  // Like call(), but first tries `first` on the connection's own thread; `work` runs only when
  // that gives no answer.
  static Plan call(Work work, Where where, Attempt first) {
    Plan plan(std::move(work), where);
    plan.attempt_ = std::move(first);
    return plan;
  }

  [[nodiscard]] bool needs_body() const noexcept { return refuse_ != nullptr; }
  // Whether work remains to be run (read_body() or call()); else result() is the answer.
  [[nodiscard]] bool has_work() const noexcept { return static_cast<bool>(work_); }
  [[nodiscard]] Where where() const noexcept { return where_; }
  [[nodiscard]] const Work& work() const noexcept { return work_; }
  // The attempt to run before the work, if the plan has one (see call()).
  [[nodiscard]] const Attempt& attempt() const noexcept { return attempt_; }
  [[nodiscard]] HandlerResult& result() noexcept { return result_; }
  // The answer to a body this plan asked for and could not have.
  [[nodiscard]] Response refuse_body(BodyFailure failure) const { return refuse_(failure); }

  // The request was a HEAD: the answer goes without its body (see finish()).
  void answer_without_body() noexcept { without_body_ = true; }
  // Makes the result of this plan's request ready to send: an answer to HEAD drops its body and
  // keeps announcing its length.
  void finish(Response& response) const noexcept {
    if (without_body_) response.omit_body();
  }

 private:
  explicit Plan(HandlerResult r) : result_(std::move(r)) {}
  Plan(Work work, Where where) : result_(Response{}), work_(std::move(work)), where_(where) {}

  HandlerResult result_;
  Work work_;
  Attempt attempt_;
  BodyRefusal refuse_ = nullptr;  // set for a plan that reads the body
  Where where_ = Where::here;
  bool without_body_ = false;
};

}  // namespace quorvet::server
