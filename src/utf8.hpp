#pragma once
// Well-formed UTF-8, as the JSON reader, the log's quoting, the filter variable, request paths and
// the entry identifier check it: no overlong forms, no surrogates, nothing past U+10FFFF (the
// Unicode standard's table of well-formed byte sequences).

#include <cstddef>
#include <string_view>

namespace quorvet {

// One sequence and the code point it encodes; length 0 when the bytes are not well-formed UTF-8.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the sequence at the start of `text`, which must not be empty.
constexpr Utf8Sequence decode_utf8(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // The allowed range of the second byte narrows for the leads that could otherwise start an
  // overlong form (E0, F0), a surrogate (ED) or a value past U+10FFFF (F4).
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return {};
    code_point = (code_point << 6) | (b & 0x3F);
  }
  return {code_point, length};
}

// True when all of `bytes` is well-formed UTF-8.
constexpr bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const std::size_t length = decode_utf8(bytes).length;
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace quorvet
