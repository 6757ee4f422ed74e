#pragma once
// The character classes of HTTP text that more than one reader needs: the token of methods, field
// names and media types, and the visible ASCII text that header values are read as.

#include <array>
#include <string_view>

namespace quorvet::server::http1 {

// tchar of the token rule: letters, digits and !#$%&'*+-.^_`|~
inline constexpr std::array<bool, 256> kTokenChar = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

[[nodiscard]] constexpr bool is_token_char(char c) noexcept {
  return kTokenChar[static_cast<unsigned char>(c)];
}

// A non-empty run of token characters.
[[nodiscard]] constexpr bool is_token(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_token_char(c)) return false;
  return true;
}

// True when every byte is a tab or visible ASCII (space included): the values that are read as
// text at all, where obs-text and controls make a value count as unusable.
[[nodiscard]] constexpr bool is_visible_ascii(std::string_view text) noexcept {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace quorvet::server::http1
