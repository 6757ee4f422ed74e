#pragma once
// 128-bit identifiers: version 4 from the operating system's random source, the four accepted text
// forms with their exact failure messages, and the lower-case hyphenated written form.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvet {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  [[nodiscard]] bool is_nil() const noexcept;
  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  // Byte by byte, written out since libc++ 16's std::array has no <=> to default to.
  friend constexpr std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) noexcept {
    for (std::size_t i = 0; i < a.bytes.size(); ++i) {
      if (a.bytes[i] != b.bytes[i]) return a.bytes[i] <=> b.bytes[i];
    }
    return std::strong_ordering::equal;
  }
};

// A fresh version-4 UUID from the system's random source, or "could not retrieve random bytes for uuid: " + reason.
[[nodiscard]] std::expected<Uuid, std::string> new_uuid_v4();

// Reads 32 hex digits, the hyphenated 36-character form, the braced 38-character form or the
// "urn:uuid:" 45-character form. On failure returns the message (without the
// "UUID parsing failed: " prefix), e.g. "invalid group count: expected 5, found 4".
[[nodiscard]] std::expected<Uuid, std::string> parse_uuid(std::string_view text);

// Appends the 36 lower-case characters 8-4-4-4-12.
void append_uuid(std::string& out, const Uuid& id);
// Writes the same 36 characters at `out` and returns their end.
char* put_uuid(char* out, const Uuid& id) noexcept;
// The length of the hyphenated form that append_uuid() and put_uuid() write.
inline constexpr std::size_t kUuidTextLength = 36;
[[nodiscard]] std::string to_string(const Uuid& id);

}  // namespace quorvet
