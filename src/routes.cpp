/*
 * Connects paths and methods to the code that answers them. server_endpoints() builds the handlers
 * over the store and the file service, and route_table() moves any such set into a router. A
 * handler returns a Plan: either a finished response or work to run later, with a Where naming the
 * kind of thread it needs.
 */
#include "routes.hpp"

#include <utility>

#include "handlers.hpp"
#include "server/extract.hpp"

namespace quorvet {

using server::MethodTable;
using server::PathParams;
using server::Plan;
using server::Request;
using server::Where;

server::Router route_table(Endpoints endpoints) {
  server::Router router;
  router.route("/api/entries", MethodTable()
                                   .on("GET", std::move(endpoints.list))
                                   .on("POST", std::move(endpoints.create)));
  router.route("/api/entries/:id", MethodTable()
                                       .on("PUT", std::move(endpoints.update))
                                       .on("DELETE", std::move(endpoints.remove)));
  router.mount_fallback(std::move(endpoints.files));
  return router;
}

Endpoints server_endpoints(const AppState& state, const server::StaticFileService& files) {
  Endpoints endpoints;
  // The listing is made inside the handler itself, without a pool job, unlike the changes below.
  endpoints.list = [state](Request&, const PathParams&) { return Plan::respond(list_entries(state)); };
  endpoints.create = [state](Request& request, const PathParams&) {
    return server::with_entry_body(request, Where::blocking_slow, [state](Entry entry) {
      return create_entry(state, std::move(entry));
    });
  };
  endpoints.update = [state](Request& request, const PathParams& params) {
    // The id is checked before the body is asked for, so a bad id decides the answer even when the
    // body is bad too.
    auto id = server::extract_entry_id(params.get("id").value_or(""));
    if (!id) return Plan::respond(id.error().response());
    return server::with_entry_body(request, Where::blocking_slow, [state, id = *id](Entry entry) {
      return update_entry(id, state, std::move(entry));
    });
  };
  endpoints.remove = [state](Request&, const PathParams& params) {
    auto id = server::extract_entry_id(params.get("id").value_or(""));
    if (!id) return Plan::respond(id.error().response());
    // The id and the store handle are captured by value because this runs after the handler has
    // returned.
    return Plan::call([state, id = *id](Request&) { return delete_entry(id, state); },
                      Where::blocking_slow);
  };
  endpoints.files = [&files](Request&, const PathParams&) {
    return Plan::call(
        [&files](Request& request) { return server::HandlerResult(files.serve(request)); },
        Where::blocking_quick,
        [&files](Request& request) -> std::optional<server::HandlerResult> {
          // An empty result here means that no answer was possible without waiting; it is not an
          // error response.
          if (auto response = files.serve_without_waiting(request)) return std::move(*response);
          return std::nullopt;
        });
  };
  return endpoints;
}

}  // namespace quorvet
