// Entry body decoder: an entry that decodes writes JSON (in either layout) that decodes to an
// equal entry, and the listing's writer gives the compact bytes; a refusal always carries a
// message and a position within the body.
#include "check.hpp"
#include "entry.hpp"

#include <string>
#include <variant>

using namespace quorvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto entry = decode_entry(text);
  if (!entry) {
    const auto* error = std::get_if<json::DecodeError>(&entry.error());
    FUZZ_CHECK(error != nullptr, text);
    FUZZ_CHECK(!error->message.empty(), text);
    FUZZ_CHECK(error->line >= 1, text);
    FUZZ_CHECK(!json::render_decode_message(*error).empty(), text);
    return 0;
  }
  for (const auto layout : {json::Layout::compact, json::Layout::indented}) {
    const std::string written = encode_entry(*entry, layout);
    const auto again = decode_entry(written);
    FUZZ_CHECK(again.has_value(), written);
    FUZZ_CHECK(*again == *entry, written);
    FUZZ_CHECK(encode_entry(*again, layout) == written, written);
    if (layout == json::Layout::compact) {
      std::string appended = ",";
      append_entry(appended, *entry);
      FUZZ_CHECK(appended == "," + written, written);
    }
  }
  return 0;
}
