// Entry identifiers from the path: an accepted segment names the UUID that its written form, and
// that form fully percent-encoded, name as well; a refused one is a 400 whose text says why.
#include <string>

#include "check.hpp"
#include "server/extract.hpp"

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view segment = fuzz::as_text(data, size);
  const auto id = server::extract_entry_id(segment);
  if (!id) {
    FUZZ_CHECK(id.error().status == 400, segment);
    FUZZ_CHECK(id.error().text.starts_with("Invalid URL: "), id.error().text);
    return 0;
  }
  const std::string written = to_string(*id);
  const auto again = server::extract_entry_id(written);
  FUZZ_CHECK(again && *again == *id, written);

  std::string encoded;
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (unsigned char c : written) {
    encoded += '%';
    encoded += kHex[c >> 4];
    encoded += kHex[c & 15];
  }
  const auto decoded = server::extract_entry_id(encoded);
  FUZZ_CHECK(decoded && *decoded == *id, encoded);
  return 0;
}
