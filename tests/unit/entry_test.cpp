/*
 * Checks how an entry is read from JSON text, in its object and its array form, and how it is
 * written back. Bodies pass through one of two helpers: decode_ok() hands over the entry for
 * comparison, while failure() turns the outcome into one line of text that can be compared with an
 * expected message. The encoding tests get their entries from decode_ok() as well, so a break in
 * decoding shows up there too. The array form and the object form of the worked example are kept
 * equal in value, which ties the two readers together. The tests share constants only and can run
 * in any order.
 */
#include "entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_samples.hpp"

namespace quorvet {
namespace {

// The worked example in the array form, one element per field.
const std::vector<std::string> kExampleElements = {
    R"("3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b")", R"("habit")", R"("Morning run")", R"("")",
    R"(["health","outdoor"])", R"("daily")", R"("Active")", "null",
    R"({"goal":"10k","distance_km":5})", R"("2025-03-14T07:30:12.123456789Z")",
    R"("2025-03-15T06:05:00.250Z")"};

// Elements repeat after the eleventh, so a count of 12 gives a complete entry followed by a second
// copy of the id, which is how the table below gets one element too many. A count of 0 gives "[]".
std::string array_form(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += kExampleElements[i % kExampleElements.size()];
  }
  return out + "]";
}

// A refused body is recorded as a failure without ending the test: the caller goes on with an
// empty Entry, so further mismatches may follow from the first one. The body is cut to 200 bytes
// in the message because one test passes about 2 MB.
Entry decode_ok(std::string_view body) {
  auto entry = decode_entry(body);
  if (!entry) {
    // The error is a variant, and get_if gives null when it holds something other than a
    // DecodeError; that case has no message to render.
    const auto* e = std::get_if<json::DecodeError>(&entry.error());
    ADD_FAILURE() << body.substr(0, 200) << ": " << (e ? json::render_decode_message(*e) : "no default");
    return {};
  }
  return *entry;
}

// "syntax: <message>" or "data: <message>".
std::string failure(std::string_view body) {
  auto entry = decode_entry(body);
  // Acceptance is a text like any other result, so a body that wrongly decodes fails the
  // comparison, and the nesting test can expect this very text.
  if (entry) return "(accepted)";
  const auto* e = std::get_if<json::DecodeError>(&entry.error());
  if (e == nullptr) return "(no default)";
  return std::string(e->error_class == json::ErrorClass::syntax ? "syntax: " : "data: ") +
         json::render_decode_message(*e);
}

TEST(EntryDecode, RejectionsCarryClassPathAndPosition) {
  // Both members own their text, since some rows are built at run time from array_form().
  struct Case {
    std::string body;
    std::string expected;
  };
  // Columns count bytes from 1 and are part of the contract. A scalar of the wrong type is
  // reported at its last byte ("abc" in quotes: column 5), an array or object at the byte before
  // its opening bracket. A repeated key is reported just before its colon, before its value is
  // read: column 20 for the plain repeat, 22 with two spaces before the colon, and still 20 when
  // the value has the wrong type. In a path, "?" stands where no member key was available, as
  // after a trailing comma.
  const Case cases[] = {
      {"", "syntax: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "syntax: EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "syntax: expected value at line 1 column 1"},
      {"5", "data: invalid type: integer `5`, expected struct Entry at line 1 column 1"},
      {R"("abc")", "data: invalid type: string \"abc\", expected struct Entry at line 1 column 5"},
      {"null", "data: invalid type: null, expected struct Entry at line 1 column 4"},
      {"{", "syntax: EOF while parsing an object at line 1 column 1"},
      {"[", "syntax: EOF while parsing a list at line 1 column 1"},
      {"{}", "data: missing field `template_type` at line 1 column 2"},
      {R"({"template_type":"t","title":"x"})", "data: missing field `details` at line 1 column 33"},
      {R"({"Title":"x","template_type":"t","details":1})", "data: missing field `title` at line 1 column 45"},
      {R"({"template_type": 5})",
       "data: template_type: invalid type: integer `5`, expected a string at line 1 column 19"},
      {R"({"title": "x", })", "syntax: trailing comma at line 1 column 16"},
      {R"({"title": })", "syntax: title: expected value at line 1 column 11"},
      {R"({"title" "x"})", "syntax: expected `:` at line 1 column 10"},
      {R"({"title": "x" "y"})", "syntax: expected `,` or `}` at line 1 column 15"},
      {R"({"title": "x",)", "syntax: EOF while parsing a value at line 1 column 14"},
      {R"({"title":"a","title":"b"})", "data: duplicate field `title` at line 1 column 20"},
      {R"({"title":"a","title"  :"b"})", "data: duplicate field `title` at line 1 column 22"},
      {R"({"title":"a","title":5,)", "data: duplicate field `title` at line 1 column 20"},
      // Keys in field order that are the expected one only once decoded, or only in part.
      {R"({"template_type":"t","t\u0069tle":"a","title":"b"})", "data: duplicate field `title` at line 1 column 45"},
      {R"({"template_type":"t","titles":"x","details":1})", "data: missing field `title` at line 1 column 46"},
      {R"({"template_type":"t","title)", "syntax: EOF while parsing a string at line 1 column 27"},
      // The repeated key is the one that follows the last member read in field order.
      {R"({"template_type":"t","id":"00000000-0000-0000-0000-000000000000","template_type":"u"})",
       "data: duplicate field `template_type` at line 1 column 80"},
      {R"({"tags": ["a", 5]})", "data: tags[1]: invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"tags": ["a" "b"]})", "syntax: tags: expected `,` or `]` at line 1 column 15"},
      {R"({"tags": "a"})", "data: tags: invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"description": null})",
       "data: description: invalid type: null, expected a string at line 1 column 20"},
      {R"({"status": [1]})", "data: status: invalid type: sequence, expected a string at line 1 column 11"},
      {R"({"frequency": 1.5})",
       "data: frequency: invalid type: floating point `1.5`, expected a string at line 1 column 17"},
      {R"({"frequency": nil})", "syntax: frequency: expected ident at line 1 column 16"},
      {R"({"id": "abc"})",
       "data: id: UUID parsing failed: invalid length: expected length 32 for simple format, found 3 "
       "at line 1 column 12"},
      {R"({"id": 5})", "data: id: invalid type: integer `5`, expected a UUID string at line 1 column 8"},
      {R"({"id": null})", "data: id: invalid type: null, expected a UUID string at line 1 column 11"},
      {R"({"event_date": "2025-03-14"})", "data: event_date: premature end of input at line 1 column 27"},
      {R"({"event_date": "2025-02-30T00:00:00Z"})", "data: event_date: input is out of range at line 1 column 37"},
      {R"({"updated_at": "2025-03-14T07:30:12Z x"})", "data: updated_at: trailing input at line 1 column 39"},
      {R"({"created_at": null})",
       "data: created_at: invalid type: null, expected an RFC 3339 formatted date and time string at line 1 "
       "column 19"},
      {R"({"created_at": {}})",
       "data: created_at: invalid type: map, expected an RFC 3339 formatted date and time string at line 1 "
       "column 15"},
      {R"({"details": {"a": [1, {"b": tru}]}})", "syntax: details.a[1].b: expected ident at line 1 column 32"},
      {R"({"details": {"a": 1,}})", "syntax: details.?: trailing comma at line 1 column 21"},
      {R"({"extra": [1, 2,], "template_type": "t"})", "syntax: extra: trailing comma at line 1 column 17"},
      {"{\"ti\\tle\": 1,\n\"title\": 2}", "data: title: invalid type: integer `2`, expected a string at line 2 column 10"},
      {"{\"title\\u0022\": \"x\", \"t\xFF\": 1}", "syntax: invalid unicode code point at line 1 column 25"},
      // The array form.
      {"[]", "data: invalid length 1, expected struct Entry with 11 elements at line 1 column 2"},
      {R"(["abc"])",
       "data: [0]: UUID parsing failed: invalid length: expected length 32 for simple format, found 3 at "
       "line 1 column 6"},
      {R"([null])", "data: [0]: invalid type: null, expected a UUID string at line 1 column 5"},
      {array_form(11).insert(array_form(11).size() - 1, ","),
       "syntax: trailing comma at line 1 column " + std::to_string(array_form(11).size() + 1)},
      {array_form(12), "syntax: trailing characters at line 1 column " + std::to_string(array_form(11).size() + 1)},
      {array_form(11).substr(0, array_form(11).find("\"10k\"") + 5),
       "syntax: [8].?: EOF while parsing an object at line 1 column " +
           std::to_string(array_form(11).find("\"10k\"") + 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.body), c.expected) << c.body;
}

// The reported number is the zero-based position of the first missing element that has no default.
// With three elements given, tags (4) can be filled in but frequency (5) cannot, so 5 is reported;
// with six, status and event_date are passed over and details (8) is named. Unlike in the object
// form, leaving out frequency or updated_at is an error here.
TEST(EntryDecode, ArrayFormLengthsReportTheFirstPositionWithoutDefault) {
  const std::pair<std::size_t, std::size_t> lengths[] = {{0, 1},  {1, 1}, {2, 2},  {3, 5},  {4, 5}, {5, 5},
                                                         {6, 8},  {7, 8}, {8, 8},  {9, 10}, {10, 10}};
  for (auto [given, reported] : lengths) {
    std::string body = array_form(given);
    std::string expected = "data: invalid length " + std::to_string(reported) +
                           ", expected struct Entry with 11 elements at line 1 column " + std::to_string(body.size());
    EXPECT_EQ(failure(body), expected) << body;
  }
  // The two sources list the keys of details in opposite order, so equality also shows that this
  // order does not matter.
  EXPECT_EQ(decode_ok(array_form(11)), decode_ok(kWorkedEntry));
}

// The entry object is one level itself: 126 arrays inside it make 127 levels and pass, 127 make
// 128 and are refused. The text before the first bracket is 43 bytes long, so the bracket that
// goes too far is at column 43 + 127 = 170.
TEST(EntryDecode, NestingLimitCountsTheEntryObject) {
  auto body_with_details_depth = [](std::size_t depth) {
    return R"({"template_type":"t","title":"x","details":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(failure(body_with_details_depth(126)), "(accepted)");
  std::string too_deep = failure(body_with_details_depth(127));
  EXPECT_EQ(too_deep.substr(0, 19), "syntax: details[0][") << too_deep;
  EXPECT_TRUE(too_deep.ends_with("]: recursion limit exceeded at line 1 column 170")) << too_deep;
}

// A member the entry does not know must be skipped without one call per level, as a million nested
// calls could exhaust the stack. The nesting limit does not apply to it either. Only top-level
// names count as unknown: "extra" inside details is kept.
TEST(EntryDecode, UnknownMembersAreSkippedWithoutLimitOrStack) {
  const std::size_t depth = 1'000'000;  // a 2 MiB body
  std::string body = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
                     R"(,"template_type":"t","title":"x","details":{"extra":[{"deep":true}]},"y":{"z":"\u00e9"}})";
  Entry entry = decode_ok(body);
  EXPECT_EQ(entry.title, "x");
  EXPECT_EQ(entry.details, R"({"extra":[{"deep":true}]})");
}

TEST(EntryDecode, AbsentMembersTakeTheirDefaults) {
  // The default created_at is the time of decoding, so it can only be checked against a clock
  // reading on either side.
  auto before = time::utc_now();
  Entry e = decode_ok(R"({"template_type": "note", "title": "T", "details": null})");
  auto after = time::utc_now();
  EXPECT_EQ(e.template_type, "note");
  EXPECT_EQ(e.title, "T");
  EXPECT_EQ(e.description, "");
  EXPECT_TRUE(e.tags.empty());
  EXPECT_FALSE(e.frequency.has_value());
  EXPECT_EQ(e.status, "Active");
  EXPECT_EQ(e.status, default_status());
  EXPECT_FALSE(e.event_date.has_value());
  EXPECT_EQ(e.details, "null");
  EXPECT_FALSE(e.updated_at.has_value());
  // The version is the high half of byte 6 and the variant the top two bits of byte 8: in an id
  // with 4e and 8c there, 0x4e >> 4 is 4 and 0x8c >> 6 is binary 10.
  EXPECT_EQ(e.id.bytes[6] >> 4, 4);       // version 4
  EXPECT_EQ(e.id.bytes[8] >> 6, 0b10);    // RFC variant
  EXPECT_LE(*before, e.created_at);
  EXPECT_LE(e.created_at, *after);
  // A default id is made anew for each decode, so two entries without one must differ.
  EXPECT_NE(decode_ok(R"({"template_type":"","title":"","details":0})").id, e.id);

  // Written back, all eleven members are there, absent optionals as null.
  std::string text = encode_entry(e);
  // The id and created_at vary from run to run, so the text is checked in three pieces around
  // them.
  EXPECT_TRUE(text.starts_with(R"({"id":")")) << text;
  EXPECT_NE(text.find(R"(","template_type":"note","title":"T","description":"","tags":[],"frequency":null,)"
                      R"("status":"Active","event_date":null,"details":null,"created_at":")"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"(Z","updated_at":null})")) << text;
}

// For details, null is a value and is kept as the text "null"; it does not mean that the member is
// absent.
TEST(EntryDecode, NullsAreAbsentOnlyForOptionalMembers) {
  Entry e = decode_ok(
      R"({"frequency": null, "event_date": null, "updated_at": null, "details": null, "template_type": "t", "title": "x"})");
  EXPECT_FALSE(e.frequency || e.event_date || e.updated_at);
  EXPECT_EQ(e.details, "null");
}

// The text after the closing brace is not JSON, and decoding must succeed without looking at it.
TEST(EntryDecode, ReadsValuesAndStopsAfterTheEntry) {
  Entry e = decode_ok(
      R"({"id": "3F2B8C1E9A4D4E7B8C215D6E7F809A1B", "template_type": "t", "title": "x", "details": {"b": 1, "a": 2, "b": 3},)"
      R"( "event_date": "2025-03-14T09:30:12+02:00", "updated_at": "2025-03-14 07:30:12.5z", "created_at": "2016-12-31T23:59:60Z",)"
      R"( "tags": ["x", "", "x"], "frequency": "daily", "status": "Done"} xyz {")");
  // Values come back in one normal form: the id in lower case with hyphens, 09:30:12+02:00 as
  // 07:30:12Z, and the fraction .5 as .500. Second 60 survives. In details the last of two equal
  // keys wins and the keys are sorted, so b:1, a:2, b:3 becomes a:2, b:3.
  EXPECT_EQ(encode_entry(e),
            R"({"id":"3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b","template_type":"t","title":"x","description":"",)"
            R"("tags":["x","","x"],"frequency":"daily","status":"Done","event_date":"2025-03-14T07:30:12Z",)"
            R"("details":{"a":2,"b":3},"created_at":"2016-12-31T23:59:60Z","updated_at":"2025-03-14T07:30:12.500Z"})");
}

TEST(EntryEncode, WorkedExampleRoundTripsInTheCompactLayout) {
  Entry e = decode_ok(kWorkedEntry);
  EXPECT_EQ(encode_entry(e), kWorkedEntry);
  // The indented layout is not compared byte for byte; it only has to decode to the same entry.
  EXPECT_EQ(decode_ok(encode_entry(e, json::Layout::indented)), e);
  std::vector<Entry> none;
  EXPECT_EQ(encode_entries(none), "[]");
  std::vector<Entry> two{e, e};
  EXPECT_EQ(encode_entries(two), "[" + std::string(kWorkedEntry) + "," + kWorkedEntry + "]");
}

TEST(EntryEncode, TextsAreEscapedAndYearsSigned) {
  Entry e = decode_ok(kWorkedEntry);
  // The space after \x07 is needed: a hex escape takes in every hex digit that follows, and the
  // "d" of "del" is one.
  e.title = "quote\" back\\ nl\n tab\t bell\x07 del\x7F /";
  e.event_date = time::parse_rfc3339("+12345-01-02T03:04:05Z").value();
  std::string text = encode_entry(e);
  EXPECT_NE(text.find(R"("title":"quote\" back\\ nl\n tab\t bell\u0007 del)" "\x7F" R"( /")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("event_date":"+12345-01-02T03:04:05Z")"), std::string::npos) << text;
  EXPECT_EQ(decode_ok(text), e);
}

// The fast compact form must give the writer's bytes for every kind of member value: absent and
// present optionals, no tags and several, texts with escapes, every fraction length, signed years.
TEST(EntryEncode, AppendedEntryIsTheWritersCompactText) {
  std::vector<Entry> cases;
  cases.push_back(decode_ok(kWorkedEntry));
  Entry bare = decode_ok(R"({"template_type":"","title":"","details":null,"created_at":"1970-01-01T00:00:00Z"})");
  cases.push_back(bare);
  Entry escaped = decode_ok(kWorkedEntry);
  escaped.title = "quote\" back\\ nl\n tab\t bell\x07 del\x7F / caf\xC3\xA9";
  escaped.template_type = "\x01";
  // Each quote is written as two bytes, so the output is twice as long as the text it comes from.
  escaped.description = std::string(100, '"');
  escaped.tags = {"", "a\"b", "x"};
  escaped.frequency = "\x1F";
  escaped.status = "\\";
  // Set directly as JSON text, without passing through the decoder.
  escaped.details = R"({"a":[1,-2.5,"\u0000",true,null,{}],"b":[]})";
  cases.push_back(escaped);
  // Between them these give no fraction, a short one, one of six digits and one of nine, as well
  // as a year above 9999 and the year 1.
  for (const char* instant : {"+12345-01-02T03:04:05Z", "2016-12-31T23:59:60.5Z", "2025-03-14T07:30:12.000001Z",
                              "0001-01-01T00:00:00.000000001Z"}) {
    Entry dated = decode_ok(kWorkedEntry);
    // emplace() first gives updated_at a value and returns a reference to it; the assignments then
    // run from right to left, so all three members get the same instant.
    dated.event_date = dated.created_at = dated.updated_at.emplace() = time::parse_rfc3339(instant).value();
    cases.push_back(dated);
  }
  for (const Entry& entry : cases) {
    // The text already in the string must still be there afterwards, which shows that the entry is
    // appended and does not replace it.
    std::string appended = "before";
    append_entry(appended, entry);
    EXPECT_EQ(appended, "before" + encode_entry(entry));
  }
}

}  // namespace
}  // namespace quorvet
