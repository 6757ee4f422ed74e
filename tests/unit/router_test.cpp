/*
 * Builds routers with small handlers and checks which plan a method and target lead to. dispatch()
 * returns a Plan, which may hold a ready response, ask for the body, or carry work still to be
 * run. outcome() turns such a plan into one string, so that the tables can compare the whole
 * result at once. The last test checks MethodTable by itself.
 */
#include "server/router.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvet::server {
namespace {

// Handlers that name themselves (and the id they were given) in the body.
RouteHandler answer(std::string name) {
  return [name](Request&, const PathParams& params) {
    std::string body = name;
    // Present just for routes with an :id segment, so the body also shows what the parameter
    // captured.
    if (auto id = params.get("id")) body += " " + std::string(*id);
    return Plan::respond(Response(200, "text/plain", body));
  };
}

// The fallback, as the static files are mounted: work for the pool, answering "static".
RouteHandler files() {
  return [](Request&, const PathParams&) {
    return Plan::call([](Request&) -> HandlerResult { return Response(200, "text/plain", "static"); },
                      Where::blocking_quick);
  };
}

Router api_router(bool with_static = true) {
  Router router;
  router.route("/api/entries", MethodTable()
                                   .on("GET", answer("list"))
                                   .on("POST", [](Request&, const PathParams&) {
                                     // Takes two functions, one for the request with its body and
                                     // one for a failed read. outcome() stops at needs_body(), so
                                     // neither runs in these tests.
                                     return Plan::read_body(
                                         [](Request& r) -> HandlerResult {
                                           return Response(200, "text/plain", "create " + r.body);
                                         },
                                         [](BodyFailure) { return Response(400); });
                                   }));
  router.route("/api/entries/:id",
               MethodTable().on("PUT", answer("update")).on("DELETE", answer("delete")));
  if (with_static) router.mount_fallback(files());
  return router;
}

// "body-reader", "static" for the fallback's work, or "<status> <allow> <body>" for a plan that
// answers.
std::string outcome(const Router& router, std::string method, std::string target) {
  Request request;
  request.method = std::move(method);
  request.target = std::move(target);
  Plan plan = router.dispatch(request);
  if (plan.needs_body()) return "body-reader";
  if (plan.has_work()) {
    // No expected value equals this text, so work planned for another place fails the comparison.
    if (plan.where() != Where::blocking_quick) return "work run here";
    return plan.work()(request)->body;
  }
  Response& r = *plan.result();
  const std::string* allow = r.header("allow");
  return std::to_string(r.status) + " " + (allow ? *allow : "-") + " " + r.body;
}

TEST(Router, RouteTableRows) {
  const Router router = api_router();
  struct Case {
    const char* method;
    const char* target;
    const char* expected;
  };
  // GET also answers HEAD, method names are case-sensitive, and the query is cut off before
  // matching. The id stays percent-encoded, so %2F does not split a segment. One extra slash after
  // a route's path gives 404, while other unknown paths, even with two slashes, go to the fallback
  // whatever their method. Targets that do not start with a slash get 404 and do not reach the
  // fallback.
  const Case cases[] = {
      {"GET", "/api/entries", "200 - list"},
      {"GET", "/api/entries?x=1", "200 - list"},
      {"HEAD", "/api/entries", "200 - list"},
      {"POST", "/api/entries", "body-reader"},
      {"PATCH", "/api/entries", "405 GET,HEAD,POST "},
      {"OPTIONS", "/api/entries", "405 GET,HEAD,POST "},
      {"DELETE", "/api/entries", "405 GET,HEAD,POST "},
      {"get", "/api/entries", "405 GET,HEAD,POST "},
      {"PUT", "/api/entries/abc", "200 - update abc"},
      {"DELETE", "/api/entries/abc", "200 - delete abc"},
      {"DELETE", "/api/entries/%2F%20x?q=1", "200 - delete %2F%20x"},
      {"GET", "/api/entries/abc", "405 PUT,DELETE "},
      {"HEAD", "/api/entries/abc", "405 PUT,DELETE "},
      {"OPTIONS", "/api/entries/abc", "405 PUT,DELETE "},
      {"POST", "/api/entries/abc", "405 PUT,DELETE "},
      {"GET", "/api/entries/", "404 - "},
      {"POST", "/api/entries/", "404 - "},
      {"PUT", "/api/entries/abc/", "404 - "},
      {"GET", "/api/entries/abc/?x", "404 - "},
      {"GET", "/api/entries/abc/def", "static"},
      {"GET", "/api/entries//", "static"},
      {"GET", "/api/entries/abc//", "static"},
      {"GET", "/api/entriesX", "static"},
      {"GET", "/api", "static"},
      {"GET", "/api/", "static"},
      {"GET", "/", "static"},
      {"GET", "/index.html?x=1", "static"},
      {"PATCH", "/app.js", "static"},
      {"OPTIONS", "*", "404 - "},
      {"GET", "http://127.0.0.1:3030/api/entries", "404 - "},
      {"CONNECT", "127.0.0.1:3030", "404 - "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(router, c.method, c.target), c.expected) << c.method << " " << c.target;
}

TEST(Router, WithoutAFallbackOtherPathsAreNotFound) {
  const Router router = api_router(false);
  EXPECT_EQ(outcome(router, "GET", "/"), "404 - ");
  EXPECT_EQ(outcome(router, "GET", "/api/entries/a/b"), "404 - ");
}

TEST(Router, LiteralSegmentsBeatParametersAndBackOff) {
  Router router;
  // Registered before the literal routes, yet /a/b/d goes to the literal, so registration order
  // does not decide. For /a/b/c the literal b has no c below it, and the search goes back to :id
  // with the value b. An empty segment, as in /a//c, does not fill a parameter.
  router.route("/a/:id/c", MethodTable().on("GET", answer("param-c")));
  router.route("/a/b/d", MethodTable().on("GET", answer("literal-d")));
  router.route("/a/b", MethodTable().on("GET", answer("literal-b")));
  router.mount_fallback(files());
  EXPECT_EQ(outcome(router, "GET", "/a/b/d"), "200 - literal-d");
  EXPECT_EQ(outcome(router, "GET", "/a/b/c"), "200 - param-c b");
  EXPECT_EQ(outcome(router, "GET", "/a/b"), "200 - literal-b");
  EXPECT_EQ(outcome(router, "GET", "/a//c"), "static");
}

TEST(MethodTable, AllowValueFollowsRegistrationOrderWithoutRepeats) {
  RouteHandler h = answer("x");
  // GET brings HEAD along right after it. When HEAD was registered first it keeps its place, and
  // repeats add nothing.
  EXPECT_EQ(MethodTable().on("GET", h).on("POST", h).allow(), "GET,HEAD,POST");
  EXPECT_EQ(MethodTable().on("PUT", h).on("DELETE", h).allow(), "PUT,DELETE");
  EXPECT_EQ(MethodTable().on("HEAD", h).on("GET", h).on("GET", h).allow(), "HEAD,GET");
  // An explicit HEAD handler replaces the one that GET implies.
  MethodTable with_head = MethodTable().on("GET", answer("get")).on("HEAD", answer("head"));
  Request r;
  PathParams p;
  EXPECT_EQ((*with_head.find("HEAD"))(r, p).result()->body, "head");
}

}  // namespace
}  // namespace quorvet::server
