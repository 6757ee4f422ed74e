/*
 * Checks how a Request splits its target and finds headers.
 */
#include "server/message.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(Request, SplitsPathAndQueryAtFirstQuestionMark) {
  struct Case { const char* target; const char* path; std::optional<std::string_view> query; };
  // A question mark with nothing after it gives an empty query, not a missing one, and later
  // question marks belong to the query.
  const Case cases[] = {
      {"/api/entries", "/api/entries", std::nullopt},
      {"/index.html?x=1", "/index.html", "x=1"},
      {"/a?b?c", "/a", "b?c"},
      {"/?", "/", ""},
  };
  for (const auto& c : cases) {
    Request r;
    r.target = c.target;
    EXPECT_EQ(r.path(), c.path) << c.target;
    EXPECT_EQ(r.query(), c.query) << c.target;
  }
}

TEST(Request, HeaderLookupIgnoresAsciiCaseAndTakesTheFirst) {
  Request r;
  r.headers = {{"Content-Type", "a"}, {"content-type", "b"}};
  // A missing header gives null, so this is checked before the dereference.
  ASSERT_NE(r.header("CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*r.header("CONTENT-TYPE"), "a");
  EXPECT_EQ(r.header("content-length"), nullptr);
}

}  // namespace
}  // namespace quorvet::server
