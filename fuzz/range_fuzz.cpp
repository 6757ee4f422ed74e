// Range header: whatever the header and the file size, a single range resolves inside the file
// (START <= END < SIZE); a header the grammar refuses is never satisfiable; a header of one
// element resolves to exactly the bytes that element names; the content-range text is exact.
// Input: one byte choosing the size's width (even: one byte, odd: eight bytes), the size, then
// the header value.
#include "check.hpp"
#include "server/byte_range.hpp"

#include <algorithm>
#include <cstring>
#include <string>

using namespace quorvet;
using server::RangeOutcome;
using server::RangeSpec;

namespace {

// The bytes a single element names in a file of `size` bytes, when it names any.
std::optional<server::ByteRange> expected_range(const RangeSpec& wanted, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  switch (wanted.kind) {
    case RangeSpec::Kind::bounded:
      if (wanted.first > wanted.last || wanted.first >= size) return std::nullopt;
      return server::ByteRange{wanted.first, std::min(wanted.last, size - 1)};
    case RangeSpec::Kind::from:
      if (wanted.first >= size) return std::nullopt;
      return server::ByteRange{wanted.first, size - 1};
    case RangeSpec::Kind::suffix:  // a suffix longer than the file is refused, not clamped
      if (wanted.first > size) return std::nullopt;
      return server::ByteRange{size - wanted.first, size - 1};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint64_t file_size = 0;
  std::size_t used = 1;
  if (data[0] % 2 == 0) {
    if (size < 2) return 0;
    file_size = data[1];
    used = 2;
  } else {
    if (size < 9) return 0;
    std::memcpy(&file_size, data + 1, sizeof file_size);
    used = 9;
  }
  const std::string_view value = fuzz::as_text(data + used, size - used);
  const std::string story = std::string(value) + " / size " + std::to_string(file_size);

  const auto resolution = server::resolve_range_header(value, file_size);
  const auto parts = server::parse_range_header(value);
  if (!parts) FUZZ_CHECK(resolution.outcome == RangeOutcome::unsatisfiable, story);
  if (resolution.outcome == RangeOutcome::single) {
    const auto range = resolution.range;
    FUZZ_CHECK(range.start <= range.end, story);
    FUZZ_CHECK(range.end < file_size, story);
    FUZZ_CHECK(range.length() <= file_size, story);

    std::string content_range;
    server::append_content_range(content_range, range, file_size);
    FUZZ_CHECK(content_range == "bytes " + std::to_string(range.start) + "-" +
                                    std::to_string(range.end) + "/" + std::to_string(file_size),
               content_range);
  }
  if (parts && parts->size() == 1) {
    const auto want = expected_range(parts->front(), file_size);
    FUZZ_CHECK((resolution.outcome == RangeOutcome::single) == want.has_value(), story);
    if (want) FUZZ_CHECK(resolution.range == *want, story);
  }
  return 0;
}
