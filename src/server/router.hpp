#pragma once
// The route table: path patterns with method tables, and one handler mounted for every other path
// (the static files). Pure: it takes a Request and gives a Plan; it never sees a socket.
//
// Registration (done once at start-up, read-only afterwards, so safe to share between threads):
//   Router router;
//   router.route("/api/entries", MethodTable().on("GET", list).on("POST", create));
//   router.route("/api/entries/:id", MethodTable().on("PUT", update).on("DELETE", remove));
//   router.mount_fallback(files);
// A handler receives the request and the matched path parameters:
//   Plan update(Request& request, const PathParams& params) { auto id = params.get("id"); ... }

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/message.hpp"
#include "server/route.hpp"

namespace quorvet::server {

// The path parameters of the matched pattern, as raw (still percent-encoded) text, never empty
// and never containing "/". The views point into the request's target: copy what must outlive
// the handler call (a body handler runs later).
class PathParams {
 public:
  static constexpr std::size_t kMaxParams = 4;

  // The text matched by ":name", or nothing when the pattern has no such parameter.
  [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const noexcept;

  void push(std::string_view name, std::string_view value) noexcept;
  void pop() noexcept { --count_; }

 private:
  std::array<std::pair<std::string_view, std::string_view>, kMaxParams> values_{};
  std::size_t count_ = 0;
};

using RouteHandler = std::function<Plan(Request& request, const PathParams& params)>;

// The handlers of one path, by method, and the `allow` value of its method-not-allowed answer.
class MethodTable {
 public:
  // Registers `handler` for `method` (matched exactly, case included). A GET registration also
  // serves HEAD when no HEAD handler is registered. Each registration appends the method to the
  // allow value ("GET" appends "GET" and then "HEAD"), joined by "," in registration order,
  // without repeating a name.
  MethodTable& on(std::string_view method, RouteHandler handler);

  [[nodiscard]] const std::string& allow() const noexcept { return allow_; }
  // The handler for `method`: exact match, else GET for HEAD; nullptr when none.
  [[nodiscard]] const RouteHandler* find(std::string_view method) const noexcept;

 private:
  void append_allow(std::string_view method);

  std::vector<std::pair<std::string, RouteHandler>> handlers_;
  std::string allow_;
};

class Router {
 public:
  Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;
  ~Router();

  // Registers a pattern of "/"-separated segments, each a literal or ":name" (exactly one
  // non-empty segment). A pattern registered twice is a programming error.
  void route(std::string_view pattern, MethodTable table);
  // Hands every path no route takes to `handler`, whatever the method (it gets no path
  // parameters): the exact path "/" and every longer path. Without it such paths get the
  // not-found answer.
  void mount_fallback(RouteHandler handler);

  // Matches the raw path (no percent-decoding, no query) and the method. Literal segments beat
  // parameters, both beat the fallback, and a path that fails further down a branch backs off to
  // the fallback; except that a routed path with one trailing "/" added gets the not-found answer.
  // A target not beginning with "/" gets the not-found answer, and a routed path without a handler
  // for the method the method-not-allowed one. The selected handler runs inside this call.
  [[nodiscard]] Plan dispatch(Request& request) const;

  struct Node;  // a segment of the pattern tree; defined in router.cpp

 private:
  std::unique_ptr<Node> root_;
  std::vector<MethodTable> tables_;
  RouteHandler fallback_;  // empty until mount_fallback()
};

// The router's own answers: 405 with the allow value and 404, both with empty bodies.
[[nodiscard]] Response method_not_allowed(std::string_view allow);
[[nodiscard]] Response not_found();

}  // namespace quorvet::server
