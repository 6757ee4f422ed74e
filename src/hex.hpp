#pragma once
// Hexadecimal digits, as the JSON reader (\u escapes), the UUID parser, percent-decoding and
// chunk sizes read them.

namespace quorvet {

// The value of an ASCII hexadecimal digit of either case, or -1 for any other byte.
constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quorvet
