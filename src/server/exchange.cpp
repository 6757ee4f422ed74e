/*
 * Tests the host before routing, then strips the body for HEAD last, so a refused HEAD loses its
 * too.
 */
#include "server/exchange.hpp"

#include "server/host_check.hpp"

namespace quorvet::server {

Plan exchange(const Router& router, Request& request) {
  Plan plan = request_host_served(request) ? router.dispatch(request) : Plan::respond(host_not_served());
  if (request.method == "HEAD") plan.answer_without_body();
  return plan;
}

}  // namespace quorvet::server
