/*
 * Checks the reading of UUID text into sixteen bytes, the writing of it back, the wording of parse
 * errors and the generation of random ids. One sample value, held both as bytes and as text, ties
 * the reading tests to the writing tests. A parse result carries either an id or an error message,
 * so the tests check which one is present before using it, except where the input is a fixed valid
 * text. The exact error strings are compared, so a change of wording in the parser has to be
 * repeated here.
 */
#include "uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace quorvet {
namespace {

// Bytes stand in the order of the text: the first digit pair, 67, is byte 0 and the last, c8, is
// byte 15.
constexpr Uuid kSample{{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f, 0x92, 0x47, 0xbb, 0x68,
                        0x0e, 0x5f, 0xe0, 0xc8}};
constexpr const char* kSampleText = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ReadsTheFourForms) {
  const char* cases[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e55044-10B1-426f-9247-bB680e5fE0c8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426F9247BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* text : cases) {
    const auto id = parse_uuid(text);
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(id.has_value()) << text << ": " << id.error();
    EXPECT_EQ(*id, kSample) << text;
  }
}

// Neither text has a version 4 digit, yet both must survive the round trip unchanged. The second
// text is lower case because that is how ids are written.
TEST(Uuid, AcceptsAnyVersionAndVariant) {
  for (const char* text : {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff"}) {
    const auto id = parse_uuid(text);
    ASSERT_TRUE(id.has_value()) << text << ": " << id.error();
    EXPECT_EQ(to_string(*id), text);
  }
  EXPECT_TRUE(parse_uuid("00000000000000000000000000000000")->is_nil());
  EXPECT_FALSE(kSample.is_nil());
}

// The hyphenated form has a reader of its own: every byte at every digit position must be judged
// as the simple form's reader judges it, and a hyphen anywhere else must fail.
TEST(Uuid, HyphenatedFormReadsAsTheSimpleForm) {
  const std::string hyphenated = kSampleText;
  const std::size_t hyphens[] = {8, 13, 18, 23};
  for (std::size_t at = 0; at < hyphenated.size(); ++at) {
    const bool hyphen_position = std::find(std::begin(hyphens), std::end(hyphens), at) != std::end(hyphens);
    // An int counter, since an unsigned char could never reach 256 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
      // Each round starts from a fresh copy, so exactly one position differs from the sample. A
      // std::string keeps its length of 36 even when the byte put in is 0.
      std::string text = hyphenated;
      text[at] = static_cast<char>(byte);
      const auto id = parse_uuid(text);
      // At a hyphen's place only '-' itself, which leaves the text as it was, may parse.
      if (hyphen_position) {
        EXPECT_EQ(id.has_value(), byte == '-') << at << " " << byte;
        continue;
      }
      // Drops the four fixed hyphen positions, not every hyphen, so the changed byte stays in and
      // 32 characters remain. With '-' put at position 9, it lands at position 8 of the simple
      // text, and both readers must refuse it.
      std::string simple;
      for (std::size_t i = 0; i < text.size(); ++i)
        if (std::find(std::begin(hyphens), std::end(hyphens), i) == std::end(hyphens)) simple.push_back(text[i]);
      const auto expected = parse_uuid(simple);
      // Must stop the test on a mismatch, since the comparison below dereferences both results.
      ASSERT_EQ(id.has_value(), expected.has_value()) << at << " " << byte;
      if (id) EXPECT_EQ(*id, *expected);
      else EXPECT_FALSE(id.error().empty());
    }
  }
}

TEST(Uuid, WritesLowerCaseHyphenated) {
  EXPECT_EQ(to_string(kSample), kSampleText);
  // The text already in the string must still be there afterwards, and upper-case input must come
  // out in lower case.
  std::string out = "id=";
  append_uuid(out, *parse_uuid("67E5504410B1426F9247BB680E5FE0C8"));
  EXPECT_EQ(out, std::string("id=") + kSampleText);
}

// Checks run in a fixed order: characters, then the number of groups, then each group's length
// from the left. So 67e55044_10b1 reports the underscore although its length is wrong too, and
// ---- has the right five groups but fails at group 0.
TEST(Uuid, MessagesNameTheFirstFault) {
  const std::string bad_character =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found ";
  struct Case { std::string text; std::string message; };
  // The literal holding é is split in two because a hex escape takes in every hex digit after it,
  // and would swallow the c and d. The row ending in bb680e5f has 32 characters in all, the length
  // of the simple form, yet its hyphens make it a group length error.
  const Case cases[] = {
      // Invalid characters, positions counted from 1 after a set-aside prefix or brace.
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", bad_character + "`g` at 36"},
      {"67e5504410b1426f9247bb680e5fe0cg", bad_character + "`g` at 32"},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", bad_character + "`U` at 1"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0cg}", bad_character + "`g` at 36"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cg", bad_character + "`g` at 36"},
      {"urn:uuid:67e55044x", bad_character + "`x` at 18"},
      {"{67e55044x}", bad_character + "`x` at 10"},
      {"{67e55044", bad_character + "`{` at 1"},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", bad_character + "` ` at 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", bad_character + "` ` at 37"},
      {"67e55044_10b1", bad_character + "`_` at 9"},
      {"ab\xC3\xA9"
       "cd",
       bad_character + "`\xC3\xA9` at 3"},  // é reported whole
      {"\xE2\x82\xAC", bad_character + "`\xE2\x82\xAC` at 1"},
      // Only hexadecimal digits, no brace or prefix set aside: the length.
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"abc", "invalid length: expected length 32 for simple format, found 3"},
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: expected length 32 for simple format, found 31"},
      {"67e5504410b1426f9247bb680e5fe0c8a", "invalid length: expected length 32 for simple format, found 33"},
      {"{67e5504410b1426f9247bb680e5fe0c8abcd}", "invalid length: expected length 32 for simple format, found 36"},
      // Hyphen count.
      {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"{}", "invalid group count: expected 5, found 1"},
      {"urn:uuid:", "invalid group count: expected 5, found 1"},
      {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
      {"-", "invalid group count: expected 5, found 2"},
      // Group lengths.
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b-1426f-9247-bb680e5fe0c8", "invalid group length in group 1: expected 4, found 3"},
      {"67e55044-10b1-426f9-247-bb680e5fe0c8", "invalid group length in group 2: expected 4, found 5"},
      {"67e55044-10b1-426f-92470-bb680e5fe0c", "invalid group length in group 3: expected 4, found 5"},
      {"----", "invalid group length in group 0: expected 8, found 0"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c}", "invalid group length in group 4: expected 12, found 11"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c80", "invalid group length in group 4: expected 12, found 13"},
      {"67e55044-10b1-426f-9247-bb680e5f", "invalid group length in group 4: expected 12, found 8"},
      {"67e55044-10b1-426f-9247-", "invalid group length in group 4: expected 12, found 0"},
  };
  for (const auto& c : cases) {
    const auto id = parse_uuid(c.text);
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error(), c.message) << c.text;
  }
}

// The version is the high half of byte 6 and the variant the top two bits of byte 8. In the sample
// these are 0x42 >> 4 = 4 and 0x92 >> 6 = 2, so the first digit of the fourth group is 8, 9, a or
// b.
TEST(Uuid, GeneratesDistinctVersion4) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = new_uuid_v4();
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_EQ(id->bytes[6] >> 4, 4) << to_string(*id);
    EXPECT_EQ(id->bytes[8] >> 6, 2) << to_string(*id);
    EXPECT_EQ(parse_uuid(to_string(*id)), *id) << to_string(*id);
    // The insert reports false if an equal id is already in the set, which is how a repeat among
    // the 64 shows up.
    EXPECT_TRUE(seen.insert(*id).second) << to_string(*id);
  }
}

}  // namespace
}  // namespace quorvet
