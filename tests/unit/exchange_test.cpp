#include "server/exchange.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "entry_samples.hpp"
#include "routes.hpp"
#include "server/host_check.hpp"
#include "temp_dir.hpp"

namespace quorvet::server {
namespace {

Request request_for(std::string method, std::string target, std::vector<Header> headers = {}) {
  Request request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.headers = std::move(headers);
  return request;
}

// The result of a plan that answers at once, finished as the connection finishes it.
Response answer_of(Plan& plan) {
  // A plan with work has no result to take yet, so this is checked before the result is
  // dereferenced and moved out.
  EXPECT_FALSE(plan.has_work());
  Response response = std::move(*plan.result());
  plan.finish(response);
  return response;
}

// The route table's shape with stand-ins that count their calls.
struct StandIns {
  int calls = 0;
  // The handlers capture this, so the StandIns object has to outlive the router made from it.
  Router router() {
    auto list = [this](Request&, const PathParams&) {
      ++calls;
      return Plan::respond(Response(200, "application/json", "[1,2]"));
    };
    auto other = [this](Request&, const PathParams&) {
      ++calls;
      return Plan::respond(Response(204));
    };
    return route_table(Endpoints{list, other, other, other, other});
  }
};

TEST(Exchange, AForeignHostIsRefusedBeforeAnyRoute) {
  StandIns stand_ins;
  const Router router = stand_ins.router();
  for (const char* method : {"GET", "HEAD", "POST"}) {
    // The path belongs to a real route, so the count staying at 0 shows that the host was checked
    // before any handler was called.
    Request request = request_for(method, "/api/entries", {{"Host", "evil.example:3030"}});
    Plan plan = exchange(router, request);
    const Response response = answer_of(plan);
    EXPECT_EQ(response.status, 403) << method;
    EXPECT_EQ(*response.header("content-type"), kPlainText) << method;
    EXPECT_EQ(response.body, std::string_view(method) == "HEAD" ? "" : kHostNotServedText) << method;
    // The length is that of the refusal text for HEAD too, although its body is empty.
    EXPECT_EQ(response.content_length(), kHostNotServedText.size()) << method;
  }
  EXPECT_EQ(stand_ins.calls, 0);
}

TEST(Exchange, HeadAnswersAnnounceTheLengthOfTheBodyTheyLeaveOut) {
  StandIns stand_ins;
  const Router router = stand_ins.router();
  struct Case { const char* method; const char* target; std::uint16_t status; const char* body; };
  // The 404 and 405 answers have no body at all, so their length is 0, while a HEAD answer with
  // status 200 announces the 5 bytes of "[1,2]".
  const Case cases[] = {
      {"GET", "/api/entries", 200, "[1,2]"},
      {"HEAD", "/api/entries", 200, ""},
      {"HEAD", "/api/entries/x/", 404, ""},
      {"HEAD", "/api/entries/x", 405, ""},
  };
  for (const auto& c : cases) {
    Request request = request_for(c.method, c.target, {{"host", "localhost:3030"}});
    Plan plan = exchange(router, request);
    const Response response = answer_of(plan);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(response.content_length(), c.status == 200 ? 5u : 0u) << c.method << " " << c.target;
  }
}

// The server's own endpoints over a store and a static folder in a temporary directory.
class ServerExchange : public ::testing::Test {
 protected:
  // The initialisers rely on the order of the members below: dir_ must exist before its path is
  // used, and state_ and files_ before the router is built from them.
  ServerExchange()
      : state_(AppState::load(dir_.path() + "/data.json")),
        files_(std::filesystem::path(dir_.path()) / "static"),
        router_(route_table(server_endpoints(state_, files_))) {}

  // GoogleTest calls this after the constructor, so files_ is created before the folder it serves
  // exists.
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() + "/static");
    // The stream is a temporary and closes at the end of the statement, so all 15 bytes are in the
    // file before a request reads it.
    std::ofstream(dir_.path() + "/static/index.html", std::ios::binary) << "<!doctype html>";
    ::testing::internal::CaptureStdout();  // the save lines
  }
  // Ends the capture begun in SetUp; without it the next test's CaptureStdout would start while
  // one is still active.
  void TearDown() override { (void)::testing::internal::GetCapturedStdout(); }

  TempDir dir_{"exchange"};
  AppState state_;
  StaticFileService files_;
  Router router_;
};

// One POST through the request side: the plan asks for the body and for the pool's slow lane,
// refuses a body it cannot have with the extractors' answers, and with the body creates the entry.
TEST_F(ServerExchange, APostPlansItsBodyAndSave) {
  // No Host header is given, and the request is still planned.
  Request request = request_for("POST", "/api/entries", {{"content-type", "application/json"}});
  Plan plan = exchange(router_, request);
  ASSERT_TRUE(plan.needs_body());
  EXPECT_EQ(plan.where(), Where::blocking_slow);

  // Refusing the body leaves the plan usable: both failures are asked for in turn, and the same
  // plan then does its work.
  const Response too_large = plan.refuse_body(BodyFailure::too_large);
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, "Failed to buffer the request body: length limit exceeded");
  const Response unreadable = plan.refuse_body(BodyFailure::unreadable);
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.body, "Failed to buffer the request body: error reading a body from connection");

  // The handler reads the body from the request, so it must be filled in before the work is
  // called.
  request.body = kWorkedEntry;
  HandlerResult result = plan.work()(request);
  ASSERT_TRUE(result.has_value());
  plan.finish(*result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(*result->header("content-type"), "application/json");
  EXPECT_EQ(state_.lock().value().view().size(), 1u);
}

TEST_F(ServerExchange, EveryOtherPathIsWorkForTheStaticFiles) {
  for (const char* method : {"GET", "HEAD"}) {
    Request request = request_for(method, "/");
    Plan plan = exchange(router_, request);
    ASSERT_TRUE(plan.has_work()) << method;
    EXPECT_FALSE(plan.needs_body()) << method;
    EXPECT_EQ(plan.where(), Where::blocking_quick) << method;
    HandlerResult result = plan.work()(request);
    ASSERT_TRUE(result.has_value()) << method;
    plan.finish(*result);
    EXPECT_EQ(result->status, 200) << method;
    // The index page is 15 bytes long, and HEAD must report that length even though finish()
    // leaves its body empty.
    EXPECT_EQ(result->content_length(), 15u) << method;
    EXPECT_EQ(result->body, std::string_view(method) == "GET" ? "<!doctype html>" : "") << method;
  }
}

}  // namespace
}  // namespace quorvet::server
