/*
 * Checks the lookup from file extension to media type: known rows, letter case, the fallback type,
 * and the ends of the table.
 */
#include "server/mime_table.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(MimeTable, FixedRowsOverrideTheRegistry) {
  struct Case { std::string_view extension; std::string_view type; };
  // Extensions come without the dot. js and mjs map to different types, so neither row covers the
  // other.
  const Case cases[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "application/javascript"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"txt", "text/plain"},
      {"map", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"xml", "text/xml"},
      {"wasm", "application/wasm"},
      {"woff", "application/font-woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for_extension(c.extension), c.type) << c.extension;
}

TEST(MimeTable, LookupIgnoresAsciiCase) {
  EXPECT_EQ(media_type_for_extension("HTML"), "text/html");
  EXPECT_EQ(media_type_for_extension("Js"), "text/javascript");
  EXPECT_EQ(media_type_for_extension("WoFf2"), "font/woff2");
  // Only ASCII letters fold: a non-ASCII byte never matches a table row.
  EXPECT_EQ(media_type_for_extension("p\xC3\xB1g"), kDefaultMediaType);
}

TEST(MimeTable, UnknownOrMissingExtensionIsOctetStream) {
  // Whole extensions must match: htmlx gets no credit for starting with html, and the space after
  // htm is not trimmed.
  for (const std::string_view extension : {"", "nosuchext", "htmlx", "htm ", "qq", "~"})
    EXPECT_EQ(media_type_for_extension(extension), "application/octet-stream") << extension;
}

TEST(MimeTable, FindsRowsAtBothEndsOfTheTable) {
  // The first and last rows by byte order, and a row from the middle.
  EXPECT_EQ(media_type_for_extension("123"), "application/vnd.lotus-1-2-3");
  // A search that gets its bounds wrong by one tends to miss just the first or last row.
  EXPECT_EQ(media_type_for_extension("zmm"), "application/vnd.handheld-entertainment+xml");
  EXPECT_EQ(media_type_for_extension("epub"), "application/epub+zip");
  // A floor and not an exact count, so the table may grow; it fails once 1000 rows or fewer are
  // left.
  EXPECT_GT(media_type_table_size(), 1000u);
}

}  // namespace
}  // namespace quorvet::server
