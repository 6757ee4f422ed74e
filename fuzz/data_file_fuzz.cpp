// Data-file loader: whatever loads, written in the file's layout and loaded again, is the same
// list, and writing it again gives the same bytes, also when written piece by piece through a
// small buffer as saves do.
#include "check.hpp"
#include "entry.hpp"

#include <string>

using namespace quorvet;

namespace {

struct Joined final : json::Drain {
  std::string bytes;
  void take(std::string_view piece) override { bytes.append(piece); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto entries = decode_entries(text);
  if (!entries) return 0;
  const std::string written = encode_entries(*entries, json::Layout::indented);
  const auto again = decode_entries(written);
  FUZZ_CHECK(again.has_value(), written);
  FUZZ_CHECK(*again == *entries, written);
  FUZZ_CHECK(encode_entries(*again, json::Layout::indented) == written, written);

  // A chunk size that varies with the input, small enough for values to cross its edges.
  Joined drain;
  std::string buffer;
  json::Writer writer(buffer, json::Layout::indented, drain, 1 + size % 61);
  write_entries(writer, *entries);
  writer.flush();
  FUZZ_CHECK(drain.bytes == written, drain.bytes);
  return 0;
}
