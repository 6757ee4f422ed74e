#pragma once
// The request side of one exchange, with no socket in sight. The connection reads a head, asks
// exchange() for the plan, reads the body if the plan asks for it, runs the plan's work where the
// plan says (or takes the plan's refusal of a body it could not have), lets the plan finish the
// answer, and writes it:
//
//   Plan plan = exchange(router, request);
//   HandlerResult result = plan.has_work() ? plan.work()(request) : std::move(plan.result());
//   if (result) plan.finish(*result);

#include "server/message.hpp"
#include "server/route.hpp"
#include "server/router.hpp"

namespace quorvet::server {

// Plans the answer to one request head: a request naming a foreign host gets the refusal (see
// host_check.hpp) and reaches no route; any other goes through the route table. The plan of a
// HEAD request answers without a body.
[[nodiscard]] Plan exchange(const Router& router, Request& request);

}  // namespace quorvet::server
