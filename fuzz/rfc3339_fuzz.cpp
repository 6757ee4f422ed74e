// RFC 3339 reader: the shortcut for the written form reads as the full grammar does; an accepted
// timestamp, written and read again, is the same instant; the written form is stable; the log's
// microsecond form reads back truncated to microseconds; a leap second only ever follows second 59.
#include "check.hpp"
#include "time/instant.hpp"

#include <string>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = time::parse_rfc3339(text);
  // White space before the text changes nothing, and takes the reader off its shortcut for the
  // written form: both ways must agree, success or failure.
  FUZZ_CHECK(time::parse_rfc3339(" " + std::string(text)) == parsed, text);
  if (!parsed) {
    FUZZ_CHECK(!time::message(parsed.error()).empty(), text);
    return 0;
  }
  const time::Instant instant = *parsed;
  FUZZ_CHECK(instant.nanos < 2'000'000'000u, text);
  if (instant.nanos >= 1'000'000'000u) {
    const std::int64_t second_of_minute = ((instant.seconds % 60) + 60) % 60;
    FUZZ_CHECK(second_of_minute == 59, text);
  }

  std::string written;
  time::append_rfc3339(written, instant);
  const auto again = time::parse_rfc3339(written);
  FUZZ_CHECK(again.has_value(), written);
  FUZZ_CHECK(*again == instant, written);
  std::string rewritten;
  time::append_rfc3339(rewritten, *again);
  FUZZ_CHECK(rewritten == written, rewritten);

  std::string micros;
  time::append_rfc3339_micros(micros, instant);
  const auto truncated = time::parse_rfc3339(micros);
  FUZZ_CHECK(truncated.has_value(), micros);
  FUZZ_CHECK(truncated->seconds == instant.seconds, micros);
  FUZZ_CHECK(truncated->nanos == instant.nanos / 1000 * 1000, micros);
  return 0;
}
