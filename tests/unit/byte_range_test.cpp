/*
 * Resolves Range header values against a file size and compares the outcomes with tables of cases.
 * The parser is also tested alone, without a size, because resolve_range_header reports bad
 * grammar and a well-formed range outside the file alike, as unsatisfiable. The last test covers
 * the Content-Range texts.
 */
#include "server/byte_range.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

constexpr auto kUnsatisfiable = RangeOutcome::unsatisfiable;
constexpr auto kSingle = RangeOutcome::single;
constexpr auto kMultiple = RangeOutcome::multiple;

struct Case {
  std::string_view value;
  RangeOutcome outcome;
  // Rows that expect another outcome leave this at its default, since ranges are compared for
  // single outcomes alone.
  ByteRange range = {};
};

void expect_resolutions(std::uint64_t size, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const RangeResolution r = resolve_range_header(c.value, size);
    EXPECT_EQ(r.outcome, c.outcome) << "\"" << c.value << "\" against " << size;
    // Both sides must be single before the ranges are compared, so a wrong outcome is not reported
    // a second time as a wrong range.
    if (c.outcome == kSingle && r.outcome == kSingle) {
      EXPECT_EQ(r.range, c.range) << "\"" << c.value << "\" against " << size << " gave "
                                  << r.range.start << "-" << r.range.end;
    }
  }
}

TEST(ByteRange, TenByteFile) {
  // Positions run from 0 to 9 and both ends are inclusive. A suffix counts back from the end, so
  // -3 starts at 10 - 3 = 7, and an end past the file is cut to 9. A suffix longer than the file
  // is refused, not cut: -11 fails where -10 gives the whole file.
  expect_resolutions(10, {
      {"bytes=0-4", kSingle, {0, 4}},
      {"bytes=5-", kSingle, {5, 9}},
      {"bytes=-3", kSingle, {7, 9}},
      {"bytes=0-100", kSingle, {0, 9}},
      {"bytes=9-9", kSingle, {9, 9}},
      {"bytes=-10", kSingle, {0, 9}},
      {"bytes=0-18446744073709551615", kSingle, {0, 9}},
      {"bytes=10-", kUnsatisfiable},
      {"bytes=-11", kUnsatisfiable},
      {"bytes=3-1", kUnsatisfiable},
      {"bytes=01-2", kUnsatisfiable},
      {"bytes=0-1,", kUnsatisfiable},
      {"bytes= 0-1", kUnsatisfiable},
      {"Bytes=0-1", kUnsatisfiable},
      {"items=0-1", kUnsatisfiable},
      {"bytes=0-1,4-5", kMultiple},
      {"bytes=4-5,0-1", kMultiple},
      {"bytes=0-1,2-3", kMultiple},       // adjacent is not overlapping
      {"bytes=0-1, 4-5", kMultiple},      // one space inside a part is allowed
      {"bytes=0-3,2-5", kUnsatisfiable},  // overlapping
      {"bytes=0-1,-9", kUnsatisfiable},   // 1-9 overlaps 0-1
      {"bytes=0-1,10-", kUnsatisfiable},  // one unsatisfiable part spoils the rest
  });
}

TEST(ByteRange, EmptyFileSatisfiesNothing) {
  // With no bytes there is no position 0 to start from, and even a suffix of one byte is longer
  // than the file.
  expect_resolutions(0, {
      {"bytes=0-", kUnsatisfiable},
      {"bytes=0-0", kUnsatisfiable},
      {"bytes=-1", kUnsatisfiable},
  });
}

TEST(ByteRange, GrammarRejections) {
  const std::string_view malformed[] = {
      "",
      "bytes",
      "bytes=",
      "bytes=,",
      "bytes=\t0-1",
      " bytes=0-1",
      "bytes =0-1",
      "bytes=-",
      "bytes=-0",                          // a zero suffix
      "bytes=-01",
      "bytes=00-1",
      "bytes=0-01",
      "bytes=+1-2",
      "bytes=1--2",
      "bytes=1-2-3",
      "bytes=a-b",
      "bytes=1",
      "bytes=0-1 ",                        // white space at the end of a part
      "bytes=0-1 ,4-5",
      "bytes=0 -1",                        // white space inside after trimming
      "bytes=0- 1",
      "bytes=0-1,  4-5",                   // two white-space characters in one part
      "bytes=0-1,\t 4-5",
      "bytes=0-18446744073709551616",      // one past 64 bits
      "bytes=18446744073709551616-",
      "bytes=0-1,,2-3",
  };
  for (const auto value : malformed)
    EXPECT_FALSE(parse_range_header(value).has_value()) << "\"" << value << "\"";
}

TEST(ByteRange, GrammarAcceptsEachFormAndOneSpacePerPart) {
  using Kind = RangeSpec::Kind;
  const auto specs = parse_range_header("bytes=0-4,\t7-,-3, 18446744073709551615-");
  ASSERT_TRUE(specs.has_value());
  // The from and suffix forms keep their one number in the first field and 0 in the second; for a
  // suffix it is a length, not a position.
  const std::vector<RangeSpec> expected = {
      {Kind::bounded, 0, 4},
      {Kind::from, 7, 0},
      {Kind::suffix, 3, 0},
      {Kind::from, 18446744073709551615u, 0},
  };
  EXPECT_EQ(*specs, expected);
}

TEST(ByteRange, ContentRangeTexts) {
  std::string out;
  append_content_range(out, {7, 9}, 10);
  EXPECT_EQ(out, "bytes 7-9/10");
  // Both functions append to the text they are given, so the first result has to be cleared away
  // before the second is compared.
  out.clear();
  append_unsatisfied_content_range(out, 0);
  EXPECT_EQ(out, "bytes */0");
}

}  // namespace
}  // namespace quorvet::server
