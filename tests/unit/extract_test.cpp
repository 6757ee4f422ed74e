/*
 * Covers the checks made on a request before an entry handler can use it: reading the id from the
 * path, requiring a JSON content type and reporting a body that could not be read. Failures come
 * back as rejections with a status and a text, and both are compared exactly because clients
 * receive them. The last test turns a rejection into a full response.
 */
#include "server/extract.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

constexpr std::string_view kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(ExtractEntryId, AcceptsEveryFormOfTheSameId) {
  // Percent escapes are decoded before the id is parsed: %7B and %7D become braces, and %36%37
  // becomes the leading 67. All forms must then print as the lower-case, hyphenated kId.
  for (std::string_view raw :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "%7B67e55044-10b1-426f-9247-bb680e5fe0c8%7D",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "%36%37e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto id = extract_entry_id(raw);
    ASSERT_TRUE(id.has_value()) << raw;
    EXPECT_EQ(to_string(*id), kId) << raw;
  }
}

TEST(ExtractEntryId, RejectionsCarryTheExactText) {
  struct Case { std::string_view raw; std::string_view text; };
  // Character positions count from 1, so the g that ends a 36-character id is at 36, but groups
  // count from 0, so the last one is group 4. The urn:uuid: prefix is matched by case, which makes
  // the upper-case form fail at its first letter. %FF decodes to a byte that is not UTF-8 and is
  // refused before UUID parsing.
  const Case cases[] = {
      {"abc", "Invalid URL: UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg",
       "Invalid URL: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `g` at 36"},
      {"67e55044-10b1-426f-9247", "Invalid URL: UUID parsing failed: invalid group count: expected 5, found 4"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8",
       "Invalid URL: UUID parsing failed: invalid group length in group 0: expected 8, found 7"},
      {"%7B67e55044-10b1-426f-9247-bb680e5fe0c%7D",
       "Invalid URL: UUID parsing failed: invalid group length in group 4: expected 12, found 11"},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
       "Invalid URL: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `U` at 1"},
      {"%FF", "Invalid URL: Invalid UTF-8 in `id`"},
  };
  for (const auto& c : cases) {
    auto id = extract_entry_id(c.raw);
    ASSERT_FALSE(id.has_value()) << c.raw;
    EXPECT_EQ(id.error().status, 400) << c.raw;
    EXPECT_EQ(id.error().text, c.text) << c.raw;
    EXPECT_EQ(kind_name(id.error().kind), "InvalidEntryId");
  }
}

TEST(CheckJsonContentType, RefusesAbsentNonAsciiAndNonJsonTypes) {
  struct Case { std::optional<std::string> value; bool accepted; };
  // A space before the semicolon is enough for refusal, and so is a non-ASCII byte inside a
  // parameter, even though the type is JSON. A subtype ending in +json is accepted.
  const Case cases[] = {
      {std::nullopt, false},
      {"text/plain", false},
      {"application/json ; charset=utf-8", false},
      {"application/json; charset=\"\xC3\xA9\"", false},
      {"application/json", true},
      {"application/ld+json", true},
  };
  for (const auto& c : cases) {
    Request request;
    // An empty optional stands for a request without the header, which differs from one with an
    // empty value.
    if (c.value) request.headers.push_back({"Content-Type", *c.value});
    auto rejection = check_json_content_type(request);
    EXPECT_EQ(!rejection.has_value(), c.accepted) << c.value.value_or("(none)");
    if (rejection) {
      EXPECT_EQ(rejection->status, 415);
      EXPECT_EQ(rejection->text, "Expected request with `Content-Type: application/json`");
    }
  }
}

TEST(RequestRejection, AnswersAsPlainText) {
  Response r = body_too_large().response();
  EXPECT_EQ(r.status, 413);
  // header() gives a null pointer when the name is absent, so the test must stop here before the
  // next line dereferences it.
  ASSERT_NE(r.header("content-type"), nullptr);
  EXPECT_EQ(*r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(body_unreadable("error reading a body from connection").text,
            "Failed to buffer the request body: error reading a body from connection");
}

}  // namespace
}  // namespace quorvet::server
