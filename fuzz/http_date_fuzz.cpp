// HTTP date reader: an accepted date, written in IMF-fixdate form and read again, is the same
// second (a leap second reads as the next one). The first input byte picks the current year the two-digit RFC 850 years are placed by.
#include "check.hpp"
#include "time/instant.hpp"

#include <string>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t current_year = 1970 + data[0];
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  const auto seconds = time::parse_http_date(text, current_year);
  if (!seconds) return 0;
  // Every form the reader accepts has a year of at most four digits; only a leap second on the
  // very last day reaches one second past the writable range.
  FUZZ_CHECK(*seconds >= time::kMinHttpDateSeconds && *seconds <= time::kMaxHttpDateSeconds + 1,
             text);
  if (*seconds > time::kMaxHttpDateSeconds) return 0;
  std::string written;
  time::append_http_date(written, *seconds);
  FUZZ_CHECK(written.size() == 29, written);
  const auto again = time::parse_http_date(written, current_year);
  FUZZ_CHECK(again.has_value(), written);
  FUZZ_CHECK(*again == *seconds, written);
  return 0;
}
