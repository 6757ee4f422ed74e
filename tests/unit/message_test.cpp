/*
 * Fills Request and Response objects by hand, with no parser or connection, and checks what their
 * accessors derive: the split of a target into path and query, and header lookup by name.
 */
#include "server/message.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(Request, SplitsPathAndQueryAtFirstQuestionMark) {
  struct Case { const char* target; const char* path; std::optional<std::string_view> query; };
  // "/?" has an empty query, which is not the same as the nullopt of a target without a question
  // mark.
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
  ASSERT_NE(r.header("CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*r.header("CONTENT-TYPE"), "a");
  EXPECT_EQ(r.header("content-length"), nullptr);
}

TEST(Response, HeaderLookupFindsSharedFieldsBeforeItsOwn) {
  Response r(200);
  r.shared_fields = std::make_shared<const SharedFields>(
      std::vector<Header>{{"content-type", "text/css"}, {"x-frame-options", "DENY"}});
  r.headers = {{"content-type", "text/plain"}, {"content-range", "bytes 0-1/9"}};
  EXPECT_EQ(r.shared_fields->wire(), "content-type: text/css\r\nx-frame-options: DENY\r\n");
  // "content-type" stands in both lists, so "text/css" proves that the shared value wins over the
  // response's own "text/plain"; "content-range" is found although only the own list has it.
  ASSERT_NE(r.header("Content-Type"), nullptr);
  EXPECT_EQ(*r.header("Content-Type"), "text/css");
  ASSERT_NE(r.header("content-range"), nullptr);
  EXPECT_EQ(*r.header("content-range"), "bytes 0-1/9");
  EXPECT_EQ(r.header("last-modified"), nullptr);
}

}  // namespace
}  // namespace quorvet::server
