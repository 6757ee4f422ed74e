/*
 * Runs the UTF-8 checker and decoder over literal byte strings and compares each result with the
 * one written beside it in a table. The checker judges a whole string, while the decoder reads
 * only the sequence at its front. Both loops use EXPECT, so one failing row does not hide the rows
 * after it.
 */
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvet {
namespace {

// Many rows sit on the edge of a range: C2 80 is U+0080, DF BF is U+07FF, E0 A0 80 is U+0800 and
// F0 90 80 80 is U+10000.
TEST(Utf8, AcceptsExactlyTheWellFormedSequences) {
  struct Case { std::string_view bytes; bool valid; };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},          // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},          // U+E000, just above them
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\x80", false},                 // stray continuation byte
      {"\xC0\xAF", false},             // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},         // overlong three-byte form
      {"\xED\xA0\x80", false},         // surrogate U+D800
      {"\xF0\x8F\xBF\xBF", false},     // overlong four-byte form
      {"\xF4\x90\x80\x80", false},     // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},             // truncated
      {"\xE2\x28\xA1", false},         // bad continuation
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"ok\xFF", false},               // a bad byte after good ones
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

// For C3 A9 the result is (0x03 << 6) | 0x29 = 0xE9, and the x behind it must not count towards
// the length of 2.
TEST(Utf8, DecodesTheCodePointAndLength) {
  struct Case { std::string_view bytes; char32_t code_point; std::size_t length; };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9x", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xE2\x82", 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Sequence d = decode_utf8(c.bytes);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(std::string(c.bytes));
    // Length 0 marks a failed decode, so the code point of the truncated row is left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(d.code_point, c.code_point) << testing::PrintToString(std::string(c.bytes));
    }
  }
}

}  // namespace
}  // namespace quorvet
