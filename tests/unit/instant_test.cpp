/*
 * Checks reading and writing of timestamps as an instant: whole seconds since the epoch plus
 * nanoseconds, where 1,000,000,000 or more nanoseconds marks a leap second. The main writer has
 * one exact spelling per instant, while the reader takes many looser ones. Accepted texts are
 * therefore written back and compared with the exact spelling, so a writer fault can show up there
 * too. Refused texts are matched to the error met first, and a shortcut for the program's own form
 * is held to the results of the full grammar.
 */
#include "time/instant.hpp"

#include <gtest/gtest.h>

namespace quorvet::time {
namespace {

// Seconds since the epoch of a few dates, computed independently of the code under test.
constexpr std::int64_t k2025_03_14_073012 = 1'741'937'412;
// The second before the leap second 2016-12-31T23:59:60. The leap second shares this value and is
// told apart by its nanoseconds.
constexpr std::int64_t k2016_12_31_235959 = 1'483'228'799;
constexpr std::int64_t kFirstSecond = -8'334'601'228'800;   // -262143-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 8'210'266'876'799;     // +262142-12-31T23:59:59Z
constexpr std::int64_t kYear12345 = 327'403'382'400;        // +12345-01-01T00:00:00Z
constexpr std::int64_t kYearMinus1 = -62'198'755'200;       // -0001-01-01T00:00:00Z
constexpr std::int64_t kYear0 = -62'167'219'200;            // 0000-01-01T00:00:00Z
constexpr std::int64_t kYear10000 = 253'402'300'800;        // +10000-01-01T00:00:00Z
// Added to the nanoseconds to mean second 60: {k2016_12_31_235959, kLeap + 500'000'000} is
// 23:59:60.500.
constexpr std::uint32_t kLeap = 1'000'000'000;

// Starts from an empty string because the writer appends.
std::string written(Instant instant) {
  std::string out;
  append_rfc3339(out, instant);
  return out;
}

std::string written_micros(Instant instant) {
  std::string out;
  append_rfc3339_micros(out, instant);
  return out;
}

struct Written {
  Instant instant;
  const char* text;
};

TEST(Rfc3339Writer, WritesFractionDigitsAndYearForms) {
  // The fraction takes 0, 3, 6 or 9 digits, the fewest of these that lose nothing: 500'000'000
  // gives .500, 250'000 gives .000250 and 1 needs all nine. Years 0000 to 9999 are four digits
  // without a sign; outside them a sign is added, so the second before year 0 falls in -0001.
  const Written cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{k2025_03_14_073012, 0}, "2025-03-14T07:30:12Z"},
      {{k2025_03_14_073012, 500'000'000}, "2025-03-14T07:30:12.500Z"},
      {{k2025_03_14_073012, 1'000'000}, "2025-03-14T07:30:12.001Z"},
      {{k2025_03_14_073012, 250'000}, "2025-03-14T07:30:12.000250Z"},
      {{k2025_03_14_073012, 1'000}, "2025-03-14T07:30:12.000001Z"},
      {{k2025_03_14_073012, 123'456'789}, "2025-03-14T07:30:12.123456789Z"},
      {{k2025_03_14_073012, 1}, "2025-03-14T07:30:12.000000001Z"},
      {{k2025_03_14_073012, 999'999'999}, "2025-03-14T07:30:12.999999999Z"},
      {{k2016_12_31_235959, kLeap}, "2016-12-31T23:59:60Z"},
      {{k2016_12_31_235959, kLeap + 500'000'000}, "2016-12-31T23:59:60.500Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{kYear0, 0}, "0000-01-01T00:00:00Z"},
      {{kYear0 - 1, 0}, "-0001-12-31T23:59:59Z"},
      {{kYearMinus1, 0}, "-0001-01-01T00:00:00Z"},
      {{kYear10000 - 1, 0}, "9999-12-31T23:59:59Z"},
      {{kYear10000, 0}, "+10000-01-01T00:00:00Z"},
      {{kYear12345, 0}, "+12345-01-01T00:00:00Z"},
      {{kFirstSecond, 0}, "-262143-01-01T00:00:00Z"},
      {{kLastSecond, 999'999'999}, "+262142-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.instant), c.text) << c.text;
}

TEST(Rfc3339Writer, AppendsToWhatIsThere) {
  std::string out = "at ";
  // The earlier text must survive, so that callers can build a longer line in one string.
  append_rfc3339(out, {0, 0});
  EXPECT_EQ(out, "at 1970-01-01T00:00:00Z");
}

TEST(Rfc3339Writer, MicrosFormAlwaysHasSixDigitsTruncated) {
  // Digits past the sixth are cut, not rounded: 999'999'999 gives .999999, which avoids a carry
  // into the next second.
  const Written cases[] = {
      {{0, 0}, "1970-01-01T00:00:00.000000Z"},
      {{k2025_03_14_073012, 1}, "2025-03-14T07:30:12.000000Z"},
      {{k2025_03_14_073012, 999'999'999}, "2025-03-14T07:30:12.999999Z"},
      {{k2025_03_14_073012, 500'000'000}, "2025-03-14T07:30:12.500000Z"},
      {{k2016_12_31_235959, kLeap + 250'000}, "2016-12-31T23:59:60.000250Z"},
      {{kYear10000 - 1, 0}, "9999-12-31T23:59:59.000000Z"},
      {{kYear12345, 0}, "+12345-01-01T00:00:00.000000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_micros(c.instant), c.text) << c.text;
}

struct Accepted {
  const char* text;
  // The writer's spelling of the instant that the text should mean.
  const char* written;
};

TEST(Rfc3339Reader, AcceptsRelaxedForms) {
  // Offsets are subtracted: 09:30:12+02:00 is 07:30:12Z, and midnight at +23:59 lands on the day
  // before at 00:01. A leap second survives the shift, so 00:59:60.25+01:00 becomes 23:59:60.250Z.
  // Some literals are split after a hex escape, because the escape would otherwise swallow the
  // digits that follow.
  const Accepted cases[] = {
      {"2025-03-14T07:30:12Z", "2025-03-14T07:30:12Z"},
      {"2025-03-14T09:30:12+02:00", "2025-03-14T07:30:12Z"},
      {"2025-03-14 07:30:12.5z", "2025-03-14T07:30:12.500Z"},
      {"2025-03-14t07:30:12.1234567899Z", "2025-03-14T07:30:12.123456789Z"},  // no rounding
      {"2025-03-14T07:30:12.000250Z", "2025-03-14T07:30:12.000250Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2017-01-01T00:59:60.25+01:00", "2016-12-31T23:59:60.250Z"},
      {"2025-03-14T07:30:12UTC", "2025-03-14T07:30:12Z"},
      {"2025-03-14T07:30:12 uTc", "2025-03-14T07:30:12Z"},
      {"2025-03-14T07:30:12-00:00", "2025-03-14T07:30:12Z"},
      {"2025-03-14T02:00:12-05:30", "2025-03-14T07:30:12Z"},
      {"2025-03-14T02:00:12\xE2\x88\x92"
       "0530",
       "2025-03-14T07:30:12Z"},  // U+2212 MINUS SIGN
      {"2025-03-14T09:30:12+02 :: :00", "2025-03-14T07:30:12Z"},
      {"2025-03-14T00:00:00+23:59", "2025-03-13T00:01:00Z"},
      {"2025-03-14T00:00:00-23:59", "2025-03-14T23:59:00Z"},
      {" \t\n2025 - 3 - 4T 7 : 5 : 6 Z \r ", "2025-03-04T07:05:06Z"},
      {"2025-03-14  07:30:12Z", "2025-03-14T07:30:12Z"},  // space separator, then white space
      // U+00A0, U+3000, U+2028, U+200A and U+0085 are Unicode white space.
      {"\xC2\xA0"
       "2025-03-14T07:30:12\xE3\x80\x80Z\xE2\x80\xA8\xE2\x80\x8A\xC2\x85",
       "2025-03-14T07:30:12Z"},
      {"0-1-1T0:0:0Z", "0000-01-01T00:00:00Z"},
      {"-0001-01-01T00:00:00Z", "-0001-01-01T00:00:00Z"},
      {"+0002025-03-14T07:30:12Z", "2025-03-14T07:30:12Z"},
      {"+12345-01-01T00:00:00Z", "+12345-01-01T00:00:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      {"-262143-01-01T00:00:00Z", "-262143-01-01T00:00:00Z"},
      {"-262143-01-01T00:00:00-00:01", "-262143-01-01T00:01:00Z"},
      {"+262142-12-31T23:59:59.999999999Z", "+262142-12-31T23:59:59.999999999Z"},
      {"+262142-12-31T23:59:60Z", "+262142-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) {
    const auto instant = parse_rfc3339(c.text);
    // The error is read only if the assertion fails, and stopping here keeps the dereference below
    // valid.
    ASSERT_TRUE(instant.has_value()) << c.text << ": " << message(instant.error());
    EXPECT_EQ(written(*instant), c.written) << c.text;
  }
}

TEST(Rfc3339Reader, ReadsTheInstantItself) {
  // Compares the fields directly, without the writer, so that matching mistakes in reader and
  // writer cannot cancel out.
  EXPECT_EQ(parse_rfc3339("2025-03-14T07:30:12.5Z"), (Instant{k2025_03_14_073012, 500'000'000}));
  EXPECT_EQ(parse_rfc3339("2016-12-31T23:59:60Z"), (Instant{k2016_12_31_235959, kLeap}));
  EXPECT_EQ(parse_rfc3339("-262143-01-01T00:00:00Z"), (Instant{kFirstSecond, 0}));
  EXPECT_EQ(parse_rfc3339("+262142-12-31T23:59:59Z"), (Instant{kLastSecond, 0}));
  // Both have the same seconds, so the order rests on the nanoseconds: 999,999,999 against
  // 1,000,000,000.
  EXPECT_LT(*parse_rfc3339("2016-12-31T23:59:59.999999999Z"), *parse_rfc3339("2016-12-31T23:59:60Z"));
}

struct Rejected {
  const char* text;
  TimestampError error;
};

TEST(Rfc3339Reader, RejectsWithTheFirstFailureMet) {
  using enum TimestampError;
  // The order of checks decides the error. Syntax and trailing text come before ranges, so month
  // 13 followed by " x" is trailing_input. Two range errors are met earlier, while reading: a year
  // beyond 32 bits, and a zone minute starting with 6. Both win over the trailing x. The offset is
  // applied last: +262142-12-31T23:59:59-00:01 has valid parts but lands a minute past the last
  // second, hence impossible.
  const Rejected cases[] = {
      // The text ends before the pattern is complete.
      {"", premature_end},
      {"  ", premature_end},
      {"+", premature_end},
      {"2025-", premature_end},
      {"2025-03-14", premature_end},
      {"2025-03-14T", premature_end},
      {"2025-03-14T07:30", premature_end},
      {"2025-03-14T07:30:12", premature_end},
      {"2025-03-14T07:30:12 ", premature_end},
      {"2025-03-14T07:30:12.", premature_end},
      {"2025-03-14T07:30:12UT", premature_end},
      {"2025-03-14T07:30:12+0", premature_end},
      {"2025-03-14T07:30:12+05", premature_end},
      {"2025-03-14T07:30:12+05:", premature_end},
      {"2025-03-14T07:30:12+05:3", premature_end},
      // Something other than the expected part.
      {"x", invalid_characters},
      {"+x", invalid_characters},
      {"20255-01-01T00:00:00Z", invalid_characters},  // a fifth unsigned year digit
      {"2025/03/14T07:30:12Z", invalid_characters},
      {"2025\xE2\x88\x92"
       "03-14T07:30:12Z",
       invalid_characters},  // U+2212 only as the zone's sign
      {"2025-003-14T07:30:12Z", invalid_characters},
      {"2025-03-14X07:30:12Z", invalid_characters},
      {"2025-03-14 T07:30:12Z", invalid_characters},  // one separator only
      {"2025-03-14\xC2\xA0"
       "07:30:12Z",
       invalid_characters},  // the separator space is U+0020 only
      {"2025-03-14T07:30:12.Z", invalid_characters},
      {"2025-03-14T07:30:12,5Z", invalid_characters},
      {"2025-03-14T07:30:12 GMT", invalid_characters},
      {"2025-03-14T07:30:12UTX", invalid_characters},
      {"2025-03-14T07:30:12+5:00", invalid_characters},
      {"2025-03-14T07:30:12+05:3x", invalid_characters},
      {"2025-03-14T07:30:12+05-30", invalid_characters},
      {"2025-03-14T07:30:12\xE2\x80\x8BZ", invalid_characters},  // U+200B is not white space
      // Anything but white space after the zone.
      {"2025-03-14T07:30:12Z x", trailing_input},
      {"2025-03-14T07:30:12Zz", trailing_input},
      {"2025-03-14T07:30:12+05:300", trailing_input},
      {"2025-13-01T00:00:00Z x", trailing_input},       // ranges come after the syntax
      {"2025-03-14T07:30:12+24:00 x", trailing_input},
      // Values outside their ranges.
      {"2025-00-14T07:30:12Z", out_of_range},
      {"2025-13-14T07:30:12Z", out_of_range},
      {"2025-03-00T07:30:12Z", out_of_range},
      {"2025-03-32T07:30:12Z", out_of_range},
      {"2025-02-29T07:30:12Z", out_of_range},
      {"2025-02-30T00:00:00Z", out_of_range},
      {"2025-04-31T00:00:00Z", out_of_range},
      {"1900-02-29T00:00:00Z", out_of_range},
      {"2025-03-14T24:00:00Z", out_of_range},
      {"2025-03-14T07:60:12Z", out_of_range},
      {"2025-03-14T07:30:61Z", out_of_range},
      {"2025-03-14T07:30:12+24:00", out_of_range},
      {"2025-03-14T07:30:12+99:00", out_of_range},
      {"2025-03-14T07:30:12+05:60", out_of_range},
      {"2025-03-14T07:30:12+05:6 x", out_of_range},  // met at the zone's first minute digit
      {"+262143-01-01T00:00:00Z", out_of_range},
      {"-262144-12-31T23:59:59Z", out_of_range},
      {"+2147483647-01-01T00:00:00Z", out_of_range},
      {"-2147483648-01-01T00:00:00Z", out_of_range},
      {"+2147483648-01-01T00:00:00Z x", out_of_range},  // beyond 32 bits: met while reading
      {"-2147483649-01-01T00:00:00Z x", out_of_range},
      {"+99999999999999999999999-01-01T00:00:00Z", out_of_range},
      // Written within range, but outside it once the offset is applied.
      {"-262143-01-01T00:00:00+00:01", impossible},
      {"+262142-12-31T23:59:59-00:01", impossible},
      {"+262142-12-31T23:59:60-00:01", impossible},
  };
  for (const auto& c : cases) {
    const auto instant = parse_rfc3339(c.text);
    ASSERT_FALSE(instant.has_value()) << c.text << " read as " << written(*instant);
    // Comparing messages prints readable text on failure. It is as strict as comparing the codes,
    // since the message test below pins five different texts.
    EXPECT_EQ(message(instant.error()), message(c.error)) << c.text;
  }
}

TEST(Rfc3339Reader, ReadsBackEveryWrittenForm) {
  // The samples make the writer use 0, 3, 6 and 9 fraction digits, signed years and both ends of
  // the range. The last one is second 60 of the final minute.
  const Instant instants[] = {
      {0, 0},
      {k2025_03_14_073012, 1},
      {k2025_03_14_073012, 120'000'000},
      {k2025_03_14_073012, 120'000},
      {k2016_12_31_235959, kLeap + 999'999'999},
      {kYearMinus1 + 12'345, 7},
      {kYear12345, 0},
      {kFirstSecond, 0},
      {kLastSecond, kLeap},
  };
  for (const auto& instant : instants) {
    const std::string text = written(instant);
    EXPECT_EQ(parse_rfc3339(text), instant) << text;
  }
}

// The form this program writes is read by a shortcut; the same text with a lower-case "z", or with
// white space before it, takes the full grammar. Both must give the same instant or the same error.
TEST(Rfc3339Reader, WrittenFormReadsAsTheFullGrammarDoes) {
  const char* const texts[] = {
      "2025-03-14T07:30:12Z", "2025-03-14T07:30:12.5Z", "2025-03-14T07:30:12.123456789Z",
      "2025-03-14T07:30:12.1234567890Z",  // ten digits: the tenth is dropped
      "2025-03-14T07:30:12.000000001Z", "2016-12-31T23:59:60Z", "2016-12-31T23:59:60.999999999Z",
      "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.9Z", "2024-02-29T12:00:00Z",
      // Out of range or impossible: the error of the range checks.
      "2025-02-29T12:00:00Z", "2025-13-01T00:00:00Z", "2025-00-10T00:00:00Z", "2025-01-32T00:00:00Z",
      "2025-01-01T24:00:00Z", "2025-01-01T23:60:00Z", "2025-01-01T23:59:61Z", "2025-01-01T23:59:99Z",
      // Near misses: not the written form, so both go the long way.
      "2025-03-14T07:30:12.Z", "2025-03-14T07:30:12,5Z", "2025-03-14T07:30:1xZ", "2025-3-14T07:30:12.5Z",
      "2025-03-14T07:30:12.5aZ", "2025-03-14t07:30:12Z", "2025-03-14 07:30:12Z", "2025/03/14T07:30:12Z",
      "2025-03-14T07-30-12Z", "025-03-14T07:30:12.5Z"};
  for (std::string text : texts) {
    std::string long_way = text;
    // Each text ends in Z, so this changes only the letter case, which the grammar accepts, while
    // the text no longer fits the shortcut.
    long_way.back() = 'z';
    const std::string spaced = " " + text;
    const auto shortcut = parse_rfc3339(text);
    // Compares the value or the error, whichever the read produced.
    EXPECT_EQ(shortcut, parse_rfc3339(long_way)) << text;
    EXPECT_EQ(shortcut, parse_rfc3339(spaced)) << text;
  }
  // Agreement alone would also hold if both ways were wrong together, so one value and one error
  // are pinned outright.
  EXPECT_EQ(parse_rfc3339("2025-03-14T07:30:12.5Z"), (Instant{k2025_03_14_073012, 500'000'000}));
  EXPECT_EQ(parse_rfc3339("2025-02-29T12:00:00Z").error(), TimestampError::out_of_range);
}

TEST(TimestampError, MessagesAreTheReasonTexts) {
  using enum TimestampError;
  // The texts are pinned word for word, so rewording a message means changing it here as well.
  EXPECT_EQ(message(invalid_characters), "input contains invalid characters");
  EXPECT_EQ(message(premature_end), "premature end of input");
  EXPECT_EQ(message(trailing_input), "trailing input");
  EXPECT_EQ(message(out_of_range), "input is out of range");
  EXPECT_EQ(message(impossible), "no possible date and time matching input");
}

TEST(UtcNow, ReadsTheClock) {
  const auto before = utc_now();
  ASSERT_TRUE(before.has_value()) << before.error();
  // The 2025 constant less 365 days of 86,400 seconds is 2024-03-14, a date that a correctly set
  // clock has passed.
  EXPECT_GT(before->seconds, k2025_03_14_073012 - 365 * 86'400);
  // The reading must not come out as a leap second, which nanoseconds from kLeap up would mean.
  EXPECT_LT(before->nanos, kLeap);
  const auto after = utc_now();
  ASSERT_TRUE(after.has_value());
  // Not strictly less, because two calls in a row may get the same reading.
  EXPECT_LE(*before, *after);
}

}  // namespace
}  // namespace quorvet::time
