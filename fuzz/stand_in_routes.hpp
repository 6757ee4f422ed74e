#pragma once
// The server's route table (route_table() itself) with stand-in endpoints: the fuzzers exercise the
// routing, not the entries. Each stand-in records what it saw, so a target can check the path
// parameter; the body-reading ones refuse a body as the real ones do.

#include <optional>
#include <string>

#include "routes.hpp"
#include "server/extract.hpp"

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
        return Plan::read_body(
            [](Request& request) -> server::HandlerResult {
              return Response(200, "application/json", request.body);
            },
            &server::refuse_entry_body, server::Where::blocking_slow);
      if (name == "delete") return Plan::respond(Response(204));
      if (name == "files")
        return Plan::call([](Request&) -> server::HandlerResult { return Response(404); },
                          server::Where::blocking_quick);
      return Plan::respond(Response(200, "application/json", "[]"));
    };
  };
  return route_table(Endpoints{note("list"), note("create"), note("update"), note("delete"),
                               note("files")});
}

}  // namespace quorvet::fuzz
