#pragma once
// The route table of the server: which path and method reach which endpoint. The table's shape is
// kept apart from the endpoints behind it, so that whoever exercises the routing (the fuzz
// targets) drives this very table with stand-ins.

#include "model.hpp"
#include "server/router.hpp"
#include "server/static_files.hpp"

namespace quorvet {

// One handler per endpoint, and the one for every path no route takes.
struct Endpoints {
  server::RouteHandler list;    // GET (and HEAD) /api/entries
  server::RouteHandler create;  // POST /api/entries
  server::RouteHandler update;  // PUT /api/entries/:id
  server::RouteHandler remove;  // DELETE /api/entries/:id
  server::RouteHandler files;   // every other path
};

// The table: the entries API on two paths, `files` mounted for every other path. Registration
// order gives the allow values "GET,HEAD,POST" and "PUT,DELETE".
[[nodiscard]] server::Router route_table(Endpoints endpoints);

// The server's endpoints over `state` and `files`, which must outlive them. Each handler gets its
// own copy of the store handle; extraction runs in the order of the handler's parameters and its
// first failure is the answer. The handlers that change the list save it, waiting on the disk;
// the static files open and read files; both run on the pool for blocking work.
[[nodiscard]] Endpoints server_endpoints(const AppState& state, const server::StaticFileService& files);

}  // namespace quorvet
