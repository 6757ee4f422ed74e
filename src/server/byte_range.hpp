#pragma once
// The "range" request header of the static file service: its grammar and its resolution against a
// file size. Only a single range is ever served; several ranges are refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvet::server {

// One element of a range header as written, before the file size is known.
struct RangeSpec {
  enum class Kind : std::uint8_t {
    bounded,    // FIRST "-" LAST
    from,       // FIRST "-"
    suffix,     // "-" SUFFIX: the last SUFFIX bytes
  };
  Kind kind = Kind::bounded;
  std::uint64_t first = 0;  // FIRST, or SUFFIX for Kind::suffix
  std::uint64_t last = 0;   // LAST (Kind::bounded only)

  friend bool operator==(const RangeSpec&, const RangeSpec&) = default;
};

// Bytes [start, end] of the file, both inclusive.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  [[nodiscard]] std::uint64_t length() const noexcept { return end - start + 1; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Parses a range header value: "bytes=" at its very start, no white space right after "=", then
// parts separated by ","; each part holds at most one white-space character (space or tab), none
// at its end, and after trimming is FIRST-LAST, FIRST- or -SUFFIX with decimal numbers that have
// no sign and no leading zero and fit 64 bits, SUFFIX not 0. Nothing when any rule is broken.
[[nodiscard]] std::optional<std::vector<RangeSpec>> parse_range_header(std::string_view value);

enum class RangeOutcome : std::uint8_t {
  single,         // one satisfiable range: answer 206 with it
  multiple,       // several satisfiable ranges, none overlapping: refused, they are not served
  unsatisfiable,  // a malformed header, an unsatisfiable or overlapping range: refused
};

struct RangeResolution {
  RangeOutcome outcome = RangeOutcome::unsatisfiable;
  ByteRange range;  // meaningful for RangeOutcome::single only
};

// Parses `value` and resolves it against a file of `size` bytes.
[[nodiscard]] RangeResolution resolve_range_header(std::string_view value, std::uint64_t size);

// Appends "bytes START-END/SIZE", the content-range of a 206.
void append_content_range(std::string& out, ByteRange range, std::uint64_t size);
// Appends "bytes */SIZE", the content-range of a 416.
void append_unsatisfied_content_range(std::string& out, std::uint64_t size);

}  // namespace quorvet::server
