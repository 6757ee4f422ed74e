/*
 * Checks writing and reading of HTTP dates, held as seconds since the epoch. Writer cases are also
 * read back, so one table ties the two directions together. The reader must take three forms,
 * place two-digit years relative to a current year passed in, and refuse malformed or nonexistent
 * dates with nullopt. Passing the year explicitly keeps results independent of the day the tests
 * run.
 */
#include <gtest/gtest.h>

#include "time/instant.hpp"

namespace quorvet::time {
namespace {

constexpr std::int64_t k1994_11_06_084937 = 784'111'777;  // computed independently
constexpr std::int64_t k2024_02_29_120000 = 1'709'208'000;
// Makes "94" read as 1994 whenever the tests run: 2094 would lie 68 years ahead, past the fifty
// allowed.
constexpr std::int32_t kThisYear = 2026;

std::string written(std::int64_t seconds) {
  std::string out;
  append_http_date(out, seconds);
  return out;
}

TEST(HttpDateWriter, WritesImfFixdate) {
  struct Case { std::int64_t seconds; const char* text; };
  // Second -1 checks that times before the epoch fall on the previous day. The two bounds are the
  // first and last seconds that a four-digit year can express.
  const Case cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {k1994_11_06_084937, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {k2024_02_29_120000, "Thu, 29 Feb 2024 12:00:00 GMT"},
      {kMinHttpDateSeconds, "Sat, 01 Jan 0000 00:00:00 GMT"},
      {kMaxHttpDateSeconds, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(parse_http_date(c.text, kThisYear), c.seconds) << c.text;
  }
}

TEST(HttpDateReader, ReadsTheThreeForms) {
  struct Case { const char* text; std::int64_t seconds; };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", k1994_11_06_084937},
      {"Sunday, 06-Nov-94 08:49:37 GMT", k1994_11_06_084937},
      {"Sun Nov  6 08:49:37 1994", k1994_11_06_084937},
      {"Sun Nov 06 08:49:37 1994", k1994_11_06_084937},
      {"Wednesday, 29-Feb-24 12:00:00 GMT", k2024_02_29_120000},
      {"Thu Feb 29 12:00:00 2024", k2024_02_29_120000},
      // The day name is checked for its form only, not against the date.
      {"Mon, 06 Nov 1994 08:49:37 GMT", k1994_11_06_084937},
      // A leap second counts as the next minute's first second.
      {"Sun, 06 Nov 1994 08:49:60 GMT", k1994_11_06_084937 + 23},
  };
  // For the leap second, 08:49:60 stands for 08:50:00, which is 23 seconds after 08:49:37.
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text, kThisYear), c.seconds) << c.text;
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), k1994_11_06_084937);
}

TEST(HttpDateReader, PlacesTwoDigitYearsWithinFiftyYearsOfNow) {
  struct Case { const char* two_digits; std::int32_t current_year; const char* full_year; };
  // Exactly 50 years ahead still counts as the future, 51 does not: in 2026, 76 gives 2076 but 77
  // gives 1977; in 2090, 40 gives 2140 but 41 gives 2041.
  const Case cases[] = {
      {"26", 2026, "2026"}, {"76", 2026, "2076"}, {"77", 2026, "1977"}, {"00", 2026, "2000"},
      {"99", 2026, "1999"}, {"41", 2090, "2041"}, {"40", 2090, "2140"}, {"10", 2090, "2110"},
  };
  for (const auto& c : cases) {
    // The weekday need not fit the date, since the reader checks only its form.
    const std::string rfc850 = std::string("Friday, 01-Jan-") + c.two_digits + " 00:00:00 GMT";
    const std::string fixdate = std::string("Fri, 01 Jan ") + c.full_year + " 00:00:00 GMT";
    const auto expected = parse_http_date(fixdate, c.current_year);
    // Without this, two failed reads would compare equal and pass.
    ASSERT_TRUE(expected.has_value()) << fixdate;
    EXPECT_EQ(parse_http_date(rfc850, c.current_year), expected)
        << rfc850 << " in " << c.current_year;
  }
}

TEST(HttpDateReader, RejectsAnythingElse) {
  // Several samples lose a character inside and gain a space at the end, so their length still
  // fits the form and a length check alone cannot reject them.
  const char* cases[] = {
      "",
      "Sun, 06 Nov 1994 08:49:37",
      " Sun, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT ",
      "sun, 06 nov 1994 08:49:37 gmt",
      "Sun, 06 Nov 1994 08:49:37 gmt",
      "Sun, 06 Nov 1994 08:49:37 UTC",
      "Sun, 06 Nov 1994 08:49:37 +000",
      "Sun, 6 Nov 1994 08:49:37 GMT ",
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun, 06 Foo 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 8:49:37 GMT ",
      "Sun, 06 Nov 1994 08-49-37 GMT",
      "Sun, 06 Nov +994 08:49:37 GMT",
      "Sun 06 Nov 1994 08:49:37 GMT ",
      "Sunday, 06 Nov 1994 08:49:37 GMT",   // long name in the fixdate form
      "Sun, 06-Nov-94 08:49:37 GMT",         // short name in the RFC 850 form
      "Funday, 06-Nov-94 08:49:37 GMT",
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "Sunday, 06-Nov-94 08:49:37 GMT ",
      "Sunday,06-Nov-94 08:49:37 GMT",
      "Sunday, 6-Nov-94 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",
      "Sun Nov  6 08:49:37 94",
      "Sun Nov  6 08:49:37 1994 ",
      "Sunday Nov  6 08:49:37 1994",
      "Sun Nov 6  08:49:37 1994",
      // Dates and times that do not exist.
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 31 Nov 1994 08:49:37 GMT",
      "Sun, 29 Feb 1900 08:49:37 GMT",
      "Sunday, 29-Feb-25 08:49:37 GMT",
      "Sun Feb 29 08:49:37 2025",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:37 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parse_http_date(text, kThisYear), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvet::time
