/*
 * Checks how Reader accepts, refuses and reorders JSON text, and the exact wording and position of
 * its errors. Most tests go through read_both, which reads the same text once into a Value and
 * once into compact text and requires the two to agree, so a table row for one exercises the other
 * as well. parse_failure and parse wrap it for the expected error and the expected value.
 * skip_failure covers the third route, skipping a value without keeping it. The tables then fix
 * line, column and path, number kinds, member order and the handling of duplicate names.
 */
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quorvet::json {
namespace {

// Reads `text` as a document both ways, as a Value and as canonical compact text, and checks that
// they agree: the same failure (class, message, path, position), or texts equal to what the
// Writer makes of the Value in either layout.
bool read_both(std::string_view text, Value& value, DecodeError& error) {
  Reader tree_reader(text);
  const bool tree_ok = tree_reader.read_document(value);
  Reader text_reader(text);
  std::string compact;
  // The compact reading is one value long, so expect_end has to follow it for text after that
  // value to count as a failure too.
  const bool text_ok = text_reader.read_compact(compact) && text_reader.expect_end();
  EXPECT_EQ(tree_ok, text_ok) << text;
  // If just one of the readings fails, the check above has already reported it, and the
  // comparisons below then show what each reader recorded.
  if (!tree_ok || !text_ok) {
    error = tree_reader.error();
    EXPECT_EQ(text_reader.error().error_class, error.error_class) << text;
    EXPECT_EQ(text_reader.error().path, error.path) << text;
    EXPECT_EQ(render_decode_message(text_reader.error()), render_decode_message(error)) << text;
    return false;
  }
  for (const Layout layout : {Layout::compact, Layout::indented}) {
    std::string from_tree, from_text;
    Writer(from_tree, layout).value(value);
    // The compact text is laid out again by the Writer, so the indented layout is reached from
    // text alone and must match the one made from the tree.
    Writer(from_text, layout).compact_value(compact);
    EXPECT_EQ(from_text, from_tree) << text;
  }
  return true;
}

std::string parse_failure(std::string_view text) {
  Value value;
  DecodeError error;
  // The marker stands where a message would, so a table row can expect success and a text accepted
  // by mistake shows up as a plain string mismatch.
  if (read_both(text, value, error)) return "(accepted)";
  return render_decode_message(error);
}

std::string skip_failure(std::string_view text) {
  Reader reader(text);
  // A peek of -1 means the input is used up. If the skip succeeded but something is left, no error
  // has been recorded and its message is empty, which is how the next line tells trailing text
  // from a real failure.
  if (reader.skip_value() && reader.peek() == -1) return "(accepted)";
  if (reader.error().message.empty()) return "(trailing text)";
  return render_decode_message(reader.error());
}

Value parse(std::string_view text) {
  Value value;
  DecodeError error;
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. After a failure the caller therefore goes on with whatever the value holds.
  EXPECT_TRUE(read_both(text, value, error)) << text << ": " << render_decode_message(error);
  return value;
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Syntax failures, their messages and positions. Skipping a value must fail the same way, since
// unknown members are checked as strictly as the members that are kept.
TEST(JsonReader, SyntaxFailuresNameTheMessageAndPosition) {
  // Columns count bytes on the current line, including the one that gives the offence: in "[1,]"
  // the bracket is the fourth byte. At the end of input the column is the number of bytes already
  // read on the line, 3 for "[1,". A line feed counts as read before the position is taken, so a
  // raw one inside a string is reported at column 0 of the next line.
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"\n\n  x", "expected value at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"{\"a\":}", "a: expected value at line 1 column 6"},
      {"{\"a\":{\"b\":1,}}", "a.?: trailing comma at line 1 column 13"},
      {"{\"a\":[1,{\"b\":[tru]}]}", "a[1].b[0]: expected ident at line 1 column 18"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e99999999999", "number out of range at line 1 column 15"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12zz\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_failure(c.text), c.message) << c.text;
    // parse_failure hands back the rendered message alone, so a fresh reader is needed to see the
    // error class.
    Reader reader(c.text);
    Value ignored;
    ASSERT_FALSE(reader.read_document(ignored)) << c.text;
    EXPECT_EQ(reader.error().error_class, ErrorClass::syntax) << c.text;
  }
}

TEST(JsonReader, SkippingChecksAsStrictlyButWithoutPathOrNestingLimit) {
  EXPECT_EQ(skip_failure("[1,]"), "trailing comma at line 1 column 4");
  // The position is the same as in the table above, but the "a.?: " in front of the message is
  // gone, since skipping records no path.
  EXPECT_EQ(skip_failure("{\"a\":{\"b\":1,}}"), "trailing comma at line 1 column 13");
  EXPECT_EQ(skip_failure("{\"a\":[1,{\"b\":[tru]}]}"), "expected ident at line 1 column 18");
  EXPECT_EQ(skip_failure("{\"a\" 1}"), "expected `:` at line 1 column 6");
  EXPECT_EQ(skip_failure("[\"\\udc00\"]"), "lone leading surrogate in hex escape at line 1 column 8");
  EXPECT_EQ(skip_failure("[\"\xFF\"]"), "invalid unicode code point at line 1 column 4");
  EXPECT_EQ(skip_failure("[1e400]"), "number out of range at line 1 column 6");
  EXPECT_EQ(skip_failure("{\"a\":[{}, [], {\"b\": [null, true, false, -1.5e3, \"\\n\"]}]}"), "(accepted)");
  // Far deeper than any stack would take by recursion.
  const std::size_t deep = 2'000'000;
  EXPECT_EQ(skip_failure(nested_arrays(deep)), "(accepted)");
  // With the closing brackets missing, the input ends after one byte per level on a single line,
  // so the column equals the depth.
  EXPECT_EQ(skip_failure(std::string(deep, '[')),
            "EOF while parsing a list at line 1 column " + std::to_string(deep));
}

TEST(JsonReader, NestingLimitCountsArraysAndObjectsTogether) {
  EXPECT_EQ(parse_failure(nested_arrays(127)), "(accepted)");
  std::string too_deep = nested_arrays(128);
  Reader reader(too_deep);
  Value value;
  ASSERT_FALSE(reader.read_document(value));
  EXPECT_EQ(reader.error().error_class, ErrorClass::syntax);
  // The 128th bracket is refused at column 128, inside 127 arrays already open, and each of those
  // adds one index to the path.
  EXPECT_EQ(reader.error().path.size(), 127u);
  EXPECT_EQ(render_decode_message(reader.error()),
            render_path(reader.error().path) + ": recursion limit exceeded at line 1 column 128");
  std::string mixed;
  // Each round opens an object and an array in 6 bytes, so 64 rounds make 128 levels. The last
  // bracket is the one refused, at column 64 * 6 = 384, with 63 full k[0] pairs and a final k in
  // the path. The limit is met before the missing closers matter.
  for (int i = 0; i < 64; ++i) mixed += "{\"k\":[";
  EXPECT_EQ(parse_failure(mixed), "k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0]."
                                  "k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0]."
                                  "k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0]."
                                  "k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0].k[0]."
                                  "k[0].k[0].k[0].k[0].k[0].k[0].k[0].k: recursion limit exceeded at line 1 "
                                  "column 384");
  // A reader given one more level (the data file's) takes what the default refuses.
  Reader wider(too_deep, kMaxNesting + 1);
  EXPECT_TRUE(wider.read_document(value));
}

TEST(JsonReader, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Whole numbers from 0 up to the largest uint64 stay unsigned and negative ones down to the
  // smallest int64 stay signed; one step past either end gives a double. A fraction or an exponent
  // gives a double as well, even for 1E2. Underflow such as 1e-400 is accepted as zero, unlike
  // 1e400, which is an error.
  const Case cases[] = {
      {"0", Value(std::uint64_t{0})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(std::int64_t{-1})},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.5", Value(1.5)},
      {"1E2", Value(100.0)},
      {"2.5e-3", Value(0.0025)},
      {"0.1", Value(0.1)},
      {"1e-400", Value(0.0)},
      {"123456789012345678901234567890", Value(1.2345678901234568e29)},
  };
  for (const Case& c : cases) {
    Value v = parse(c.text);
    EXPECT_EQ(v, c.expected) << c.text;
  }
  // An integer cannot hold the sign of zero, so -0 has to become a double. Comparing with 0.0
  // would not show a lost sign, because the two zeros compare equal; hence signbit.
  Value minus_zero = parse("-0");
  ASSERT_EQ(minus_zero.kind(), Value::Kind::f64);
  EXPECT_TRUE(std::signbit(minus_zero.as_f64()));
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
  EXPECT_EQ(parse(R"("plain")").as_string(), "plain");
  EXPECT_EQ(parse(R"("a\"b\\c\/d\b\f\n\r\t")").as_string(), "a\"b\\c/d\b\f\n\r\t");
  // The surrogate pair d83d de00 joins into one code point of four bytes, so the three characters
  // take 2 + 3 + 4 = 9 bytes. The zero byte is appended separately and must be kept as part of the
  // string.
  EXPECT_EQ(parse(R"("\u00e9\u20AC\ud83d\ude00\u0000")").as_string(),
            std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9) + std::string(1, '\0'));
  EXPECT_EQ(parse("\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 long enough to take the fast path\"").as_string(),
            "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 long enough to take the fast path");
}

TEST(JsonReader, ObjectsOrderMembersByBytesAndKeepTheLastDuplicate) {
  Value v = parse(R"({"b": 1, "a": {"y": 2, "x": 3}, "b": [true, null], "\u00e9": "", "Z": false})");
  ASSERT_EQ(v.kind(), Value::Kind::object);
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()) keys.push_back(m.key);
  // Order goes by unsigned bytes: Z is 5A, a is 61, b is 62, and the accented letter starts with
  // C3, so it comes last. As signed chars it would come first.
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(*v.find("b"), Value(Value::Array{Value(true), Value()}));
  EXPECT_EQ(v.find("a")->as_object().front().key, "x");
  EXPECT_EQ(v.find("missing"), nullptr);
  // Reordering nests: inner objects are put in order before the outer one moves them.
  parse(R"({"b": {"d": 1, "c": 2}, "a": [{"z": 0, "y": {"q": 1, "p": 2}}], "b": {"f": 3, "e": 4}, "\u0001": 0, "A\"": 1})");
}

// Small objects are put in order in place, larger ones by a library sort; names with escapes are
// written escaped again, plain ones copied. read_both() holds the compact text to the tree's.
TEST(JsonReader, CompactTextOrdersSmallAndLargeObjectsAlike) {
  // The counts 15, 16 and 17 lie around the size where the next test also switches from sixteen to
  // seventeen members.
  for (std::size_t count : {2u, 15u, 16u, 17u, 40u}) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
      // Descending names, every third repeated later with another value, some escaped.
      const std::string name = (i % 5 == 0 ? "\\n" : i % 5 == 1 ? "\u0041" : "k") + std::to_string(count - i % 7);
      text += (i == 0 ? "" : ",") + ("\"" + name + "\":") + std::to_string(i);
    }
    text += "}";
    parse(text);
    // Two copies in an array make the second object start behind text already written, so its
    // reordering must leave the first one alone.
    parse("[" + text + "," + text + "]");
  }
  // Names are ordered by their decoded bytes, not by the escapes: line feed (0A), then 1F, then
  // the quote (22), then a. The repeated line feed name keeps 5.
  parse(R"({"\n": 1, "\"": 2, "\u001f": 3, "a\tb": 4, "\n": 5})");
}

// Small objects of plain members (names and strings without escapes, literals, integers already in
// the writer's digits) are copied straight into name order; any other member sends the whole object
// the general way, wherever it stands. Both must give the same text.
TEST(JsonReader, CompactTextOfSmallObjectsWhateverTheirMembers) {
  struct Case {
    std::string text;
    std::string compact;
  };
  std::string sixteen = "{", seventeen = "{", sixteen_sorted, seventeen_sorted;
  // The members come in descending order, from kq ('a' + 16) down to kb, so that sorting has to
  // move them.
  for (int i = 16; i >= 1; --i) {
    sixteen += std::string(i == 16 ? "" : ",") + "\"k" + static_cast<char>('a' + i) + "\":" + std::to_string(i);
  }
  // This has to run before sixteen gets its closing brace. The added name k is a prefix of the
  // others and so sorts first, although it stands last in the input.
  seventeen = sixteen + ",\"k\":0}";
  sixteen += "}";
  seventeen_sorted = "{\"k\":0";
  sixteen_sorted = "{";
  for (int i = 1; i <= 16; ++i) {
    const std::string member = "\"k" + std::string(1, static_cast<char>('a' + i)) + "\":" + std::to_string(i);
    sixteen_sorted += (i == 1 ? "" : ",") + member;
    seventeen_sorted += "," + member;
  }
  sixteen_sorted += "}";
  seventeen_sorted += "}";
  // The expected text is written out here, because agreement between the two readings alone would
  // not show an error they share. Numbers that become doubles are printed from their value, not
  // copied: 2.50 gives 2.5 and 1e2 gives 100.0.
  const Case cases[] = {
      {"{}", "{}"},
      {" { \n } ", "{}"},
      {R"({"a":1,"b":"x","c":true})", R"({"a":1,"b":"x","c":true})"},
      {"{\n  \"priority\": 2,\n  \"notes\": \"a short note\",\n  \"done\": true\n}",
       R"({"done":true,"notes":"a short note","priority":2})"},
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"a":1,"a":null})", R"({"a":null})"},
      {R"({"b":false,"a":1,"b":"x","a":2,"b":"y"})", R"({"a":2,"b":"y"})"},
      // Byte order of the names, not of their quoted forms: '!' sorts before the closing quote.
      {R"({"a!":1,"a":2,"":3})", R"({"":3,"a":2,"a!":1})"},
      {"{\"\xC3\xA9\":\"\xC3\xBC\",\"e\":null,\"Z\":\"\xF0\x9F\x98\x80\"}",
       "{\"Z\":\"\xF0\x9F\x98\x80\",\"e\":null,\"\xC3\xA9\":\"\xC3\xBC\"}"},
      // A member the short way cannot copy, first, in the middle and last.
      {R"({"z":[1],"b":1,"a":"x"})", R"({"a":"x","b":1,"z":[1]})"},
      {R"({"z":1,"m":"a\nb","a":2})", R"({"a":2,"m":"a\nb","z":1})"},
      {R"({"z":1,"b":2,"\u0061":3,"b":4})", R"({"a":3,"b":4,"z":1})"},
      {R"({"z":1,"a":2,"m":2.50})", R"({"a":2,"m":2.5,"z":1})"},
      {R"({"b":{"y":1,"x":2},"a":[{"d":null,"c":false}]})", R"({"a":[{"c":false,"d":null}],"b":{"x":2,"y":1}})"},
      // Integers keep their digits while they fit; the rest are doubles, written again.
      {R"({"n":0,"m":-1,"l":-0})", R"({"l":-0.0,"m":-1,"n":0})"},
      {R"({"n":123456789012345678,"m":-123456789012345678})", R"({"m":-123456789012345678,"n":123456789012345678})"},
      {R"({"n":1234567890123456789,"m":-9223372036854775808})", R"({"m":-9223372036854775808,"n":1234567890123456789})"},
      {R"({"n":18446744073709551615,"m":-9223372036854775809})", R"({"m":-9.223372036854776e18,"n":18446744073709551615})"},
      {R"({"n":18446744073709551616})", R"({"n":1.8446744073709552e19})"},
      {R"({"n":1.0,"m":1e2,"l":1E0})", R"({"l":1.0,"m":100.0,"n":1.0})"},
      {sixteen, sixteen_sorted},
      {seventeen, seventeen_sorted},
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    std::string compact;
    ASSERT_TRUE(reader.read_compact(compact) && reader.expect_end()) << c.text << ": " << render_decode_message(reader.error());
    EXPECT_EQ(compact, c.compact) << c.text;
    // The same text goes through the tree as well, which also covers the indented layout.
    parse(c.text);
  }
}

// A failure inside a small object is found and reported as the general way reports it: the same
// message, path, line and column whichever member holds it.
TEST(JsonReader, FailuresInSmallObjectsKeepTheirPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A word that is complete ends the value: in truex the x is a missing separator at column 10,
  // with no path. A word cut short, such as nul before the brace, fails inside the member and
  // carries its name. Where a name is still awaited there is none to give, so a nested object
  // shows "?" and the outermost shows nothing.
  const Case cases[] = {
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"a":01})", "a: invalid number at line 1 column 7"},
      {R"({"a":-x})", "a: invalid number at line 1 column 7"},
      {R"({"a":1.})", "a: invalid number at line 1 column 8"},
      {R"({"a":1e})", "a: invalid number at line 1 column 8"},
      {R"({"a":truex})", "expected `,` or `}` at line 1 column 10"},
      {R"({"b":1,"a":true,"c":nul})", "c: expected ident at line 1 column 24"},
      {R"({"z":1,"a":2,"m":1e999})", "m: number out of range at line 1 column 22"},
      {R"({"a":"\q"})", "a: invalid escape at line 1 column 8"},
      {"{\"a\":\"x\ty\"}", "a: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"a\":\"\xC3(\"}", "a: invalid unicode code point at line 1 column 9"},
      {"{\"\xC3(\":1}", "invalid unicode code point at line 1 column 5"},
      {R"({"b":1,"a":2,"a":[})", "a[0]: expected value at line 1 column 19"},
      {R"([{"b": 1, "a": 2}, {"a":1,])", "[1].?: key must be a string at line 1 column 27"},
      {"{\n  \"b\": 1,\n  \"a\": tru\n}", "a: expected ident at line 4 column 0"},
      {"{\n  \"b\": 1,\n  \"a\": 12x\n}", "expected `,` or `}` at line 3 column 10"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":"x)", "a: EOF while parsing a string at line 1 column 7"},
      {R"({"a":)", "a: EOF while parsing a value at line 1 column 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_failure(c.text), c.message) << c.text;
}

// White space is skipped in wide steps: runs of every length up to and past two steps, at every
// offset, must end where a byte-by-byte skip ends, and failures name the same position.
TEST(JsonReader, WhiteSpaceRunsOfAnyLengthEndAtTheFirstToken) {
  const std::string kinds = " \n\r\t";
  for (std::size_t lead = 0; lead < 20; ++lead) {
    for (std::size_t run = 0; run < 40; ++run) {
      std::string white;
      // Stepping by 7 over four kinds visits all of them, and lead picks the first: lead 0 gives
      // space, tab, carriage return, line feed, then starts over.
      for (std::size_t i = 0; i < run; ++i) white.push_back(kinds[(i * 7 + lead) % kinds.size()]);
      // The white space starts at offset lead + 3, so lead shifts it against the width of a step.
      const std::string head = "[" + std::string(lead + 1, '1') + "," + white;
      std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
      std::size_t column = head.size() - (head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1);
      EXPECT_EQ(parse_failure(head + "x]"), "[1]: expected value at line " + std::to_string(line) + " column " +
                                                std::to_string(column + 1))
          << lead << " " << run;
      EXPECT_EQ(parse_failure(head + "2" + white + "]"), "(accepted)") << lead << " " << run;
      // Here nothing follows the white space, so the column is not raised by one, and no element
      // has begun, so the message has no [1] in front.
      EXPECT_EQ(parse_failure(head), "EOF while parsing a value at line " + std::to_string(line) + " column " +
                                         std::to_string(column))
          << lead << " " << run;
    }
  }
}

TEST(JsonReader, InvalidTypeNamesTheValueFound) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A scalar is read before the mismatch is reported, so the column is its end: 4 for null. An
  // array or object is not entered, so the position is just before its bracket, column 0 for "{}".
  // The number shown is the parsed value, 1.5 for 1.50. Text that is not valid JSON gives its
  // syntax error instead of a type error.
  const Case cases[] = {
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {" true", "invalid type: boolean `true`, expected a string at line 1 column 5"},
      {"false", "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {"-12", "invalid type: integer `-12`, expected a string at line 1 column 3"},
      {"1.50", "invalid type: floating point `1.5`, expected a string at line 1 column 4"},
      {"1e2", "invalid type: floating point `100.0`, expected a string at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected a string at line 1 column 2"},
      {"1e20", "invalid type: floating point `1e20`, expected a string at line 1 column 4"},
      {"\n  [1]", "invalid type: sequence, expected a string at line 2 column 2"},
      {"{}", "invalid type: map, expected a string at line 1 column 0"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"]", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    std::string out;
    EXPECT_FALSE(reader.read_string(out, "a string")) << c.text;
    EXPECT_EQ(render_decode_message(reader.error()), c.message) << c.text;
  }
  EXPECT_EQ(describe_string("q\"\\\n\t\r\x01\x7F\xC3\xA9"), "string \"q\\\"\\\\\\n\\t\\r\\u{1}\\u{7f}\xC3\xA9\"");
}

TEST(JsonReader, PathRendering) {
  using K = PathSegment::Kind;
  // Names are joined with dots, while an index follows its parent directly in brackets.
  DecodeError e{ErrorClass::data, "m", {{K::key, "details", 0}, {K::key, "a", 0}, {K::index, "", 0}, {K::key, "c", 0}}, 2, 7};
  EXPECT_EQ(render_decode_message(e), "details.a[0].c: m at line 2 column 7");
  e.path = {{K::index, "", 0}, {K::anonymous, "", 0}};
  EXPECT_EQ(render_decode_message(e), "[0].?: m at line 2 column 7");
  // A lone anonymous segment is left out together with its colon, which is why a trailing comma in
  // an outermost object is reported without a path.
  e.path = {{K::anonymous, "", 0}};
  EXPECT_EQ(render_decode_message(e), "m at line 2 column 7");
}

}  // namespace
}  // namespace quorvet::json
