/*
 * Checks the exact bytes the JSON writer produces for numbers, strings and nested values, in the
 * compact and the indented layout. Scalars are tested through the append functions directly,
 * larger texts through a Writer that is given a value tree, compact text or single begin, key,
 * value and end calls. The reader supplies input trees and proves that doubles survive the way to
 * text and back. The last test splits the output through a drain and compares the joined pieces
 * with what one undivided buffer receives.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace quorvet::json {
namespace {

std::string double_text(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

std::string string_text(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

TEST(JsonWriter, DoublesUseShortestDigitsAndTheLayoutRules) {
  struct Case {
    double value;
    const char* text;
  };
  // Doubles from 1e-5 up to but not including 1e16 are written without an exponent, others with
  // one; whole values in plain form get ".0". Digits are the fewest that read back to the same
  // double: 12345678901234567 lies between two doubles, is stored as ...568 and is written so.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {12.34, "12.34"},
      {0.1, "0.1"},
      {0.001234, "0.001234"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {1.2345678901234568e22, "1.2345678901234568e22"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-1e-300, "-1e-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

// Both sides of every power of ten: the text reads back to the same double.
TEST(JsonWriter, DoubleTextRoundTrips) {
  for (int e = -320; e <= 308; ++e) {
    // The power itself need not be exact: whatever double comes out, and its two neighbours, must
    // survive the round trip.
    for (double d : {std::pow(10.0, e), std::nextafter(std::pow(10.0, e), 0.0),
                     std::nextafter(std::pow(10.0, e), INFINITY)}) {
      if (!std::isfinite(d) || d == 0.0) continue;
      std::string text = double_text(d);
      Reader reader(text);
      Value v;
      ASSERT_TRUE(reader.read_document(v)) << text;
      // A whole value must come back as a double, which depends on the ".0" or the exponent in its
      // text; "1" alone would read as an integer.
      ASSERT_EQ(v.kind(), Value::Kind::f64) << text;
      EXPECT_EQ(v.as_f64(), d) << text;
    }
  }
}

TEST(JsonWriter, StringsEscapeOnlyWhatTheyMust) {
  EXPECT_EQ(string_text(""), "\"\"");
  EXPECT_EQ(string_text("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(string_text("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(string_text(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  EXPECT_EQ(string_text("/\x7F\xC3\xA9\xF0\x9F\x98\x80"), "\"/\x7F\xC3\xA9\xF0\x9F\x98\x80\"");
  EXPECT_EQ(string_text("a long run of plain text with \"one\" quote\x1b and more plain text after it"),
            R"("a long run of plain text with \"one\" quote\u001b and more plain text after it")");
  // Every byte value, alone and inside a long run.
  for (int c = 0; c < 256; ++c) {
    std::string s(1, static_cast<char>(c));
    std::string padded = "0123456789" + s + "0123456789";
    bool escaped = c < 0x20 || c == '"' || c == '\\';
    // The two quotes add 2 to each size. A control character without a short form takes 6 bytes,
    // one with a short form, a quote or a backslash takes 2, and anything else 1: 0x01 gives 8, a
    // line feed 4, the letter a 3. Bytes from 0x80 up are copied one by one, even where they are
    // not valid UTF-8 alone.
    EXPECT_EQ(string_text(s).size(), 2 + (escaped ? (c < 0x20 && std::string("\b\t\n\f\r").find(char(c)) == std::string::npos ? 6 : 2) : 1)) << c;
    // Position 11 is past the opening quote and ten digits, so this compares the middle byte's
    // form inside a run with its form alone.
    EXPECT_EQ(string_text(padded).substr(11, string_text(s).size() - 2), string_text(s).substr(1, string_text(s).size() - 2)) << c;
  }
}

TEST(JsonWriter, LayoutsDifferOnlyInWhiteSpace) {
  Reader reader(R"({"b": [1, -2, 2.5, [], {}], "a": {"x": null, "y": [true, false]}, "c": "s"})");
  Value v;
  ASSERT_TRUE(reader.read_document(v));
  std::string compact, indented;
  Writer(compact, Layout::compact).value(v);
  Writer(indented, Layout::indented).value(v);
  EXPECT_EQ(compact, R"({"a":{"x":null,"y":[true,false]},"b":[1,-2,2.5,[],{}],"c":"s"})");
  EXPECT_EQ(indented,
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": [\n"
            "      true,\n"
            "      false\n"
            "    ]\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.5,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": \"s\"\n"
            "}");
  // An empty container stays on one line even in the indented layout.
  std::string empty;
  Writer(empty, Layout::indented).value(Value(Value::Array{}));
  EXPECT_EQ(empty, "[]");
}

TEST(JsonWriter, IntegersAreWrittenInPlainDecimal) {
  std::string out;
  Writer w(out, Layout::compact);
  // The calls give only values and brackets; the writer places the commas. Unsigned and signed
  // integers need separate calls, as neither type covers both extremes.
  w.begin_array();
  w.uint_value(std::numeric_limits<std::uint64_t>::max());
  w.int_value(std::numeric_limits<std::int64_t>::min());
  w.int_value(0);
  w.end_array();
  EXPECT_EQ(out, "[18446744073709551615,-9223372036854775808,0]");
}

// A drain that keeps every piece it is handed.
struct Pieces final : Drain {
  // Pieces are copied because a view does not keep the bytes alive after take() returns.
  std::vector<std::string> taken;
  void take(std::string_view bytes) override { taken.emplace_back(bytes); }
};

// Through a drain, whatever the chunk size, the bytes are those written into one buffer: values,
// members, line breaks and long strings crossing a chunk's end included. The buffer is handed on
// once it reaches the chunk, and a long run of compact text goes to the drain whole.
TEST(JsonWriter, ADrainedWriterGivesTheSameBytesInBoundedPieces) {
  const std::string long_text(3000, 'x');
  // Some strings contain commas, colons, brackets and an escaped quote. Laying this text out with
  // indentation must not break lines inside them.
  const std::string compact = R"({"a":[0,0,0,[[],{}],{"k":"v, w"}],"long":")" + long_text +
                              R"(","n":-1.5e-7,"s":"a\"b:c,d[e]"})";
  Value tree;
  Reader reader(R"({"b": [1, 2, {"c": [true, null]}], "t": "x y"})");
  ASSERT_TRUE(reader.read_document(tree));
  // The same sequence drives the plain and the drained writer, so any difference comes from the
  // drain alone.
  auto write = [&](Writer& w) {
    w.begin_array();
    for (int i = 0; i < 3; ++i) {
      w.compact_value(compact);
      w.value(tree);
      w.begin_object();
      w.key("when");
      w.plain_string_value([](std::string& out) { out.append("2025-01-01T00:00:00Z"); });
      w.key("count");
      w.uint_value(12345);
      w.end_object();
    }
    w.end_array();
  };
  for (Layout layout : {Layout::compact, Layout::indented}) {
    std::string whole;
    Writer plain(whole, layout);
    write(plain);
    // From handing on almost at once to 1 MiB, more than the whole output, where nothing leaves
    // the buffer before flush().
    for (std::size_t chunk : {1uz, 2uz, 3uz, 7uz, 64uz, 1000uz, 5000uz, std::size_t{1} << 20}) {
      Pieces drain;
      std::string buffer;
      Writer w(buffer, layout, drain, chunk);
      write(w);
      // Copied before flush() empties the buffer: what was still held back must be the tail of the
      // full output.
      const std::string rest = buffer;
      w.flush();
      EXPECT_TRUE(buffer.empty());
      std::string joined;
      for (const auto& piece : drain.taken) joined += piece;
      EXPECT_EQ(joined, whole) << "chunk " << chunk;
      EXPECT_TRUE(whole.ends_with(rest)) << "chunk " << chunk;
      for (const auto& piece : drain.taken) {
        EXPECT_FALSE(piece.empty());
        // Over the chunk only by a short piece of text, or a long run handed on whole.
        const bool long_run = piece.find(long_text) != std::string::npos;
        EXPECT_TRUE(piece.size() < chunk + 32 || (long_run && piece.size() <= compact.size()))
            << "chunk " << chunk << ": a piece of " << piece.size();
      }
    }
  }
}

}  // namespace
}  // namespace quorvet::json
