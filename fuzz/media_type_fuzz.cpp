// Media-type parser (request content types): the parts of an accepted value, written back as
// "type/subtype[+suffix]", are the value without its parameters and read as the same type; a
// change of letter case leaves the JSON decision alone. The content-type check of an
// entry body agrees with the parser for visible-ASCII values.
#include <string>

#include "check.hpp"
#include "server/extract.hpp"
#include "server/media_type.hpp"

using namespace quorvet;
using server::MediaType;

namespace {

bool same(const MediaType& a, const MediaType& b) {
  return a.type == b.type && a.subtype == b.subtype && a.suffix == b.suffix;
}

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::as_text(data, size);
  const auto parsed = server::parse_media_type(value);

  server::Request request;
  request.headers.push_back({"content-type", std::string(value)});
  const bool accepted_as_json = !server::check_json_content_type(request).has_value();
  FUZZ_CHECK(accepted_as_json == (is_visible_ascii(value) && parsed && server::is_json(*parsed)),
             value);
  if (!parsed) return 0;

  FUZZ_CHECK(!parsed->type.empty() && !parsed->subtype.empty(), value);
  FUZZ_CHECK(parsed->suffix.find('+') == std::string_view::npos, value);  // the last "+" counts
  // The parts put together again are the value up to its parameters ("+" kept even before an
  // empty suffix, as in "application/json+"), which reads as the same media type.
  const std::string_view essence_text = value.substr(0, value.find(';'));
  std::string essence = std::string(parsed->type) + "/" + std::string(parsed->subtype);
  if (essence_text.size() > essence.size()) essence += "+" + std::string(parsed->suffix);
  FUZZ_CHECK(essence == essence_text, value);
  const auto again = server::parse_media_type(essence);
  FUZZ_CHECK(again && same(*again, *parsed), essence);

  std::string flipped(value);
  for (char& c : flipped) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  const auto flipped_parsed = server::parse_media_type(flipped);
  FUZZ_CHECK(flipped_parsed.has_value(), flipped);
  FUZZ_CHECK(server::is_json(*flipped_parsed) == server::is_json(*parsed), flipped);
  return 0;
}
