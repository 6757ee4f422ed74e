// UUID reader: an accepted text, written and read again, is the same identifier, and the written
// form is the 36 lower-case characters 8-4-4-4-12. A refusal always says why.
#include "check.hpp"
#include "uuid.hpp"

#include <string>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = parse_uuid(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty(), text);
    return 0;
  }
  const std::string written = to_string(*parsed);
  FUZZ_CHECK(written.size() == 36, written);
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const bool ok = hyphen_place ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    FUZZ_CHECK(ok, written);
  }
  const auto again = parse_uuid(written);
  FUZZ_CHECK(again.has_value(), written);
  FUZZ_CHECK(*again == *parsed, written);
  return 0;
}
