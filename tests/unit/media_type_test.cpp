/*
 * Feeds header values to parse_media_type, which yields nothing for malformed text, and asks
 * is_json about the ones that parse.
 */
#include "server/media_type.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(MediaType, JsonTypesAreRecognisedWhateverTheirParameters) {
  struct Case { std::string_view value; bool json; };
  // JSON here means the type application with the subtype json or a final +json suffix. The suffix
  // is what follows the last plus sign, so a+json+xml counts as xml. Case and parameters play no
  // part.
  const Case cases[] = {
      {"application/json", true},
      {"Application/JSON", true},
      {"APPLICATION/JSON;charset=utf-8", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/json; charset=\"utf-8\"  ", true},
      {"application/problem+json", true},
      {"application/ld+json", true},
      {"application/vnd.api+json; q=1", true},
      {"application/json;", true},
      {"application/json;  ", true},
      {"application/json; a=1; b=\"x y\"", true},
      {"application/json; charset=", true},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/+json", false},     // a leading "+" marks no suffix
      {"application/json+xml", true},   // the subtype before the suffix is json
      {"application/a+json+xml", false},
      {"*/*", false},
      {"text/plain", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_media_type(c.value);
    // Must stop here on failure, as the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.value;
    EXPECT_EQ(is_json(*parsed), c.json) << c.value;
  }
}

TEST(MediaType, MalformedValuesDoNotParse) {
  // Space may follow a semicolon but not precede it, and a tab at the end is refused. An empty
  // charset= is accepted as the last parameter, yet refused when another follows.
  for (std::string_view value :
       {"", "application", "application/", "/json", "application/;charset=utf-8",
        "application/json ; charset=utf-8", "application/json; charset", "application/json,text/plain",
        "application/json; charset=;x=1", "application/json; charset=\"utf-8", "application/json;charset=a b",
        "application/json; =utf-8", "application/json; charset=\"x\" y", "application /json",
        "application/json\t"}) {
    EXPECT_FALSE(parse_media_type(value).has_value()) << value;
  }
}

}  // namespace
}  // namespace quorvet::server
