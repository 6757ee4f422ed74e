/*
 * Runs the request-path mapping and the extension lookup over tables of literal strings; no file
 * is opened. An accepted path must give the exact relative string and a refused one the exact
 * PathRejection, so a change in either the result or the reason for refusal fails a row.
 */
#include "server/static_path.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(StaticPath, MapsRequestPathsBelowTheRoot) {
  struct Case { std::string_view raw; std::string_view relative; };
  // Escapes are decoded before the components are cleaned up: "/%2E/x" is read as "/./x" and gives
  // "x". A percent sign without two hex digits after it stays as text.
  const Case cases[] = {
      {"/", ""},
      {"", ""},
      {"/index.html", "index.html"},
      {"//app.js", "app.js"},
      {"/./app.js", "app.js"},
      {"/index.html/", "index.html"},
      {"/a//b/./c", "a/b/c"},
      {"/a%2Fb.txt", "a/b.txt"},
      {"/a%2fb.txt", "a/b.txt"},
      {"/docs/", "docs"},
      {"/%2E/x", "x"},
      {"/a%20b", "a b"},
      {"/100%", "100%"},
      {"/%zz%4", "%zz%4"},
      {"/a\\..\\b", "a\\..\\b"},  // a backslash is an ordinary file-name character
      {"/...", "..."},
      {"/.hidden", ".hidden"},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/a%00b", std::string_view("a\0b", 3)},  // kept: the service refuses NUL itself
  };
  for (const auto& c : cases) {
    const auto mapped = map_request_path(c.raw);
    ASSERT_TRUE(mapped.has_value()) << c.raw;
    EXPECT_EQ(*mapped, c.relative) << c.raw;
  }
}

TEST(StaticPath, RefusesPathsThatLeaveTheRootOrAreNotUtf8) {
  struct Case { std::string_view raw; PathRejection why; };
  // A parent component is refused wherever it would lead: "/a/.." only reaches the root itself and
  // still fails.
  const Case cases[] = {
      {"/../data.json", PathRejection::parent_component},
      {"/%2E%2E/data.json", PathRejection::parent_component},
      {"/%2e%2e/data.json", PathRejection::parent_component},
      {"/a/../../b", PathRejection::parent_component},
      {"/a%2F..%2Fb", PathRejection::parent_component},
      {"/a/..", PathRejection::parent_component},
      {"/%2Fetc/passwd", PathRejection::encoded_leading_slash},
      {"//%2F", PathRejection::encoded_leading_slash},
      {"/%FF", PathRejection::not_utf8},
      {"/%C3", PathRejection::not_utf8},
  };
  for (const auto& c : cases) {
    const auto mapped = map_request_path(c.raw);
    // The message reads *mapped only when the assertion has failed, which is when a value exists.
    ASSERT_FALSE(mapped.has_value()) << c.raw << " mapped to " << *mapped;
    EXPECT_EQ(mapped.error(), c.why) << c.raw;
  }
}

TEST(StaticPath, FileExtensionIsTheTextAfterTheLastDotOfTheLastComponent) {
  struct Case { std::string_view path; std::string_view extension; };
  // A dot that starts the last component does not count, nor does one in a folder name.
  const Case cases[] = {
      {"static/app.js", "js"},
      {"static/archive.tar.gz", "gz"},
      {"static/INDEX.HTML", "HTML"},
      {"static/.profile", ""},
      {"static/.config.json", "json"},
      {"static/README", ""},
      {"static.d/README", ""},
      {"name.", ""},
      {"index.html", "html"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace quorvet::server
