// Router: every method and raw target is dispatched the way the route table says (checked
// against a plain reading of the table below), the :id parameter is the one segment after
// "/api/entries/", and the finished response announces the right length and allow value and,
// for HEAD, has no body. Input: a method selector byte (the last selector takes the method from the
// input up to the first space), then the target.
#include <array>
#include <string>

#include "check.hpp"
#include "server/exchange.hpp"
#include "stand_in_routes.hpp"

using namespace quorvet;

namespace {

constexpr std::array<std::string_view, 9> kMethods{"GET", "HEAD", "POST", "PUT", "DELETE",
                                                   "PATCH", "OPTIONS", "get", "CONNECT"};

enum class Expect { not_found, static_files, entries, entry };

// The table, read plainly: which row a raw path belongs to, and the :id it carries.
Expect classify(std::string_view path, std::string& id) {
  if (!path.starts_with('/')) return Expect::not_found;
  constexpr std::string_view kList = "/api/entries";
  if (path == kList) return Expect::entries;
  if (path == "/api/entries/") return Expect::not_found;
  if (!path.starts_with("/api/entries/")) return Expect::static_files;
  std::string_view rest = path.substr(kList.size() + 1);
  const auto slash = rest.find('/');
  id = std::string(rest.substr(0, slash));
  if (slash == std::string_view::npos) return Expect::entry;
  if (id.empty()) return Expect::static_files;                 // "/api/entries//..."
  if (slash + 1 == rest.size()) return Expect::not_found;      // one trailing "/"
  return Expect::static_files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest = fuzz::as_text(data + 1, size - 1);
  server::Request request;
  const std::size_t selector = data[0] % (kMethods.size() + 1);
  if (selector < kMethods.size()) {
    request.method = kMethods[selector];
  } else {
    const auto space = rest.find(' ');
    request.method = std::string(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  request.target = std::string(rest);
  const std::string story = request.method + " " + request.target;

  fuzz::Seen seen;
  const server::Router router = fuzz::build_routes(seen);
  server::Plan plan = server::exchange(router, request);

  std::string id;
  const Expect expect = classify(request.path(), id);
  if (expect == Expect::static_files) {
    FUZZ_CHECK(seen.handler == "files", story);
    FUZZ_CHECK(plan.has_work() && !plan.needs_body(), story);
    FUZZ_CHECK(plan.where() == server::Where::blocking_quick, story);
    return 0;
  }
  const std::string& m = request.method;
  std::string_view want_handler;
  std::string_view want_allow;
  switch (expect) {
    case Expect::not_found:
    case Expect::static_files:
      break;
    case Expect::entries:
      want_handler = m == "GET" || m == "HEAD" ? "list" : m == "POST" ? "create" : "";
      if (want_handler.empty()) want_allow = "GET,HEAD,POST";
      break;
    case Expect::entry:
      want_handler = m == "PUT" ? "update" : m == "DELETE" ? "delete" : "";
      if (want_handler.empty()) want_allow = "PUT,DELETE";
      break;
  }
  FUZZ_CHECK(seen.handler == want_handler, story);
  if (!want_handler.empty() && expect == Expect::entry) FUZZ_CHECK(seen.id == id, story);
  if (!want_handler.empty() && expect == Expect::entries) FUZZ_CHECK(!seen.id, story);

  server::HandlerResult result;
  if (plan.needs_body()) {
    request.body = "{}";
    result = plan.work()(request);
  } else {
    FUZZ_CHECK(!plan.has_work(), story);
    result = std::move(plan.result());
  }
  FUZZ_CHECK(result.has_value(), story);
  server::Response& response = *result;
  if (expect == Expect::not_found) FUZZ_CHECK(response.status == 404, story);
  if (!want_allow.empty()) FUZZ_CHECK(response.status == 405, story);
  const std::size_t body_size = response.body.size();
  plan.finish(response);
  const auto length = response.content_length();
  if (response.status == 204) {
    FUZZ_CHECK(!length, story);
  } else {
    FUZZ_CHECK(length && *length == body_size, story);
  }
  const std::string* allow = response.header("allow");
  if (!want_allow.empty()) {
    FUZZ_CHECK(allow && *allow == want_allow, story);
  } else {
    FUZZ_CHECK(allow == nullptr, story);
  }
  if (request.method == "HEAD") FUZZ_CHECK(response.body.empty(), story);
  return 0;
}
