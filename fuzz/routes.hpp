#pragma once
// The route table's shape as start-up builds it (two API paths with their method tables, the
// static mount), with stand-in handlers: the fuzzers exercise the routing, not the entries.
// Each stand-in records what it saw, so a target can check the path parameter.

#include <optional>
#include <string>

#include "server/router.hpp"

namespace quorvet::fuzz {

struct Seen {
  std::string handler;                // "" when no handler ran
  std::optional<std::string> id;      // the :id the handler received
};

inline server::Router build_routes(Seen& seen) {
  using server::Plan;
  using server::Request;
  using server::Response;
  auto note = [&seen](std::string name) {
    return [&seen, name](Request&, const server::PathParams& params) {
      seen.handler = name;
      if (auto id = params.get("id")) seen.id = std::string(*id);
      if (name == "create" || name == "update")
        return Plan::read_body([](Request& request) -> server::HandlerResult {
          return Response(200, "application/json", request.body);
        });
      if (name == "delete") return Plan::respond(Response(204));
      return Plan::respond(Response(200, "application/json", "[]"));
    };
  };
  server::Router router;
  router.route("/api/entries", server::MethodTable().on("GET", note("list")).on("POST", note("create")));
  router.route("/api/entries/:id",
               server::MethodTable().on("PUT", note("update")).on("DELETE", note("delete")));
  router.mount_static();
  return router;
}

}  // namespace quorvet::fuzz
