/*
 * Checks the text append_response_head writes for a response under a given HTTP version and
 * persistence, and the form of the date from http_date_now. A table pairs prepared Response
 * objects with complete expected heads, so the order of fields and the closing blank line count as
 * much as the values. head_of masks the date first, since it changes from run to run. The two
 * later tests look at the date itself, which the masking hides from the table.
 */
#include "server/http1/response_head.hpp"

#include <gtest/gtest.h>

namespace quorvet::server::http1 {
namespace {

// The head with the date value replaced by "D", so that heads compare byte for byte.
std::string head_of(const Response& r, HttpVersion v, Persistence p) {
  std::string out;
  append_response_head(out, r, v, p);
  auto at = out.find("date: ");
  // The offset 6 is the length of "date: ", so the name stays and the value up to its line end
  // becomes D. A head without a date comes back unchanged and then fails the comparison.
  if (at != std::string::npos) {
    auto end = out.find("\r\n", at);
    out.replace(at + 6, end - at - 6, "D");
  }
  return out;
}

TEST(Http1ResponseHead, WritesFramingConnectionAndDate) {
  Response json(200, "application/json", "[]");
  Response not_found(404);
  Response no_content(204);
  // A 204 carries no content-length, so the expected head drops even this one set on the response.
  no_content.headers.push_back({"content-length", "0"});
  Response head_answer(200, "application/json", std::string(42, 'x'));
  head_answer.omit_body();
  Response stray_length(200, "application/json", "[]");
  stray_length.headers.push_back({"content-length", "9"});
  Response not_modified(304);
  not_modified.headers.push_back({"last-modified", "Sun, 06 Nov 1994 08:49:37 GMT"});
  Response continue_answer(100);
  // A kept file's range answer: its shared fields, then its own.
  Response shared_range(206);
  shared_range.shared_fields = std::make_shared<const SharedFields>(
      std::vector<Header>{{"content-type", "text/css"}, {"accept-ranges", "bytes"}});
  shared_range.headers.push_back({"content-range", "bytes 0-1/9"});
  shared_range.body = "ab";
  struct Case {
    const char* name;
    const Response* response;
    HttpVersion version;
    Persistence persistence;
    const char* expected;
  };
  // Keeping the connection is the default in HTTP/1.1 and needs no field, while 1.0 has to say
  // keep-alive; closing is spelled out in both versions.
  const Case cases[] = {
      {"1.1 kept", &json, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\ndate: D\r\n\r\n"},
      {"1.1 closing", &not_found, HttpVersion::http11, Persistence::close,
       "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\ndate: D\r\n\r\n"},
      {"1.0 kept", &json, HttpVersion::http10, Persistence::keep_alive,
       "HTTP/1.0 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\n"
       "connection: keep-alive\r\ndate: D\r\n\r\n"},
      {"1.0 closing", &not_found, HttpVersion::http10, Persistence::close,
       "HTTP/1.0 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\ndate: D\r\n\r\n"},
      {"204 has no length", &no_content, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 204 No Content\r\ndate: D\r\n\r\n"},
      {"304 has no length", &not_modified, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 304 Not Modified\r\nlast-modified: Sun, 06 Nov 1994 08:49:37 GMT\r\ndate: D\r\n\r\n"},
      {"1xx has no length", &continue_answer, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 100 Continue\r\ndate: D\r\n\r\n"},
      {"omitted body keeps its length", &head_answer, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 42\r\n"
       "date: D\r\n\r\n"},
      {"the writer owns the length", &stray_length, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\ndate: D\r\n\r\n"},
      {"shared fields first", &shared_range, HttpVersion::http11, Persistence::keep_alive,
       "HTTP/1.1 206 Partial Content\r\ncontent-type: text/css\r\naccept-ranges: bytes\r\n"
       "content-range: bytes 0-1/9\r\ncontent-length: 2\r\ndate: D\r\n\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(head_of(*c.response, c.version, c.persistence), c.expected) << c.name;
}

TEST(Http1ResponseHead, DateIsImfFixdate) {
  // The format has a fixed width: "Sun, 06 Nov 1994 08:49:37 GMT" is 29 characters, the day padded
  // to two digits.
  EXPECT_EQ(http_date_now().size(), 29u);
  EXPECT_TRUE(http_date_now().ends_with(" GMT"));
}

TEST(Http1ResponseHead, ResponseDateIsNotDuplicated) {
  Response r(200);
  r.headers.push_back({"date", "Sun, 06 Nov 1994 08:49:37 GMT"});
  std::string out;
  append_response_head(out, r, HttpVersion::http11, Persistence::keep_alive);
  // The two searches meet at the same place when the field occurs once; a second date line would
  // move rfind further on.
  EXPECT_EQ(out.find("date:"), out.rfind("date:"));
}

}  // namespace
}  // namespace quorvet::server::http1
