/*
 * Checks how the value of the logging variable turns into a filter and how that filter decides on
 * a record. The value is cut into directives, each with an optional target, optional field names
 * and a level, and these are kept in order of how specific they are. The first directive that
 * applies to a record decides alone, so the tests look at the order first and at the decisions
 * after it. Values that cannot be used are checked for the warning they give and for the filter
 * that remains.
 */
#include "log/filter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvet::log {
namespace {

// The names are those the variable accepts, so describe() gives text in its syntax. The last
// return is reached only by a value outside the listed levels.
std::string_view level_name(LevelFilter level) {
  switch (level) {
    case LevelFilter::trace: return "trace";
    case LevelFilter::debug: return "debug";
    case LevelFilter::info: return "info";
    case LevelFilter::warn: return "warn";
    case LevelFilter::error: return "error";
    case LevelFilter::off: return "off";
  }
  return "?";
}

// The directives in filter order, written back in the variable's own syntax.
std::string describe(const Filter& filter) {
  // A filter without directives gives an empty string, which is what the tables expect after an
  // invalid value.
  std::string out;
  for (const Directive& d : filter.directives()) {
    if (!out.empty()) out += ",";
    if (d.target) out += *d.target;
    if (!d.fields.empty()) {
      out += "[{";
      for (std::size_t i = 0; i < d.fields.size(); ++i) out += (i ? "," : "") + d.fields[i];
      out += "}]";
    }
    // A directive with neither target nor fields is written as its bare level, so "=debug" comes
    // back as "debug".
    if (d.target || !d.fields.empty()) out += "=";
    out += level_name(d.level);
  }
  return out;
}

constexpr std::string_view kTooManyEquals =
    "invalid filter directive: too many '=' in filter directive, expected 0 or 1";
constexpr std::string_view kTooManyFieldLists =
    "invalid filter directive: too many '[{' in filter directive, expected 0 or 1";
constexpr std::string_view kUnterminated = "invalid filter directive: expected fields list to end with '}]'";
constexpr std::string_view kBadLevel =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", \"debug\", "
    "\"trace\", or a number 0-5";

// The caller passes the value already quoted and escaped, so the tables show the exact form
// expected. The line feed is part of the warning.
std::string invalid(std::string_view quoted_value, std::string_view error) {
  return "Ignoring `QUORVET_LOG=" + std::string(quoted_value) + "`: " + std::string(error) + "\n";
}

TEST(LogFilter, ReadsVariableIntoDirectivesOrWarning) {
  struct Case {
    std::optional<std::string_view> value;
    std::string directives;  // describe() of the resulting filter
    std::string warning;
  };
  // An unset variable means info, an empty piece means error: "debug," ends at error because its
  // empty second piece has the same lack of target and replaces the first. A piece without '='
  // that is no level becomes a target at trace, but after '=' a bad level is an error. In
  // "x[{a,b}]=debug" the comma comes first, leaving target "x[{a" at trace and target "b}]" at
  // debug. A bad directive leaves no directives at all, while a value that is not UTF-8 falls back
  // to info.
  const Case cases[] = {
      {std::nullopt, "info", ""},
      {"", "error", ""},
      {"debug", "debug", ""},
      {"DEBUG", "debug", ""},
      {"InFo", "info", ""},
      {"0", "off", ""},
      {"off", "off", ""},
      {"4", "debug", ""},
      {"5", "trace", ""},
      {"+3", "info", ""},
      {"005", "trace", ""},
      // A later directive with the same target and fields replaces the earlier one.
      {"info,debug", "debug", ""},
      {"debug,", "error", ""},
      {",", "error", ""},
      // Not a level: a target prefix at trace.
      {"verbose", "verbose=trace", ""},
      {"6", "6=trace", ""},
      {"-", "-=trace", ""},
      {"+", "+=trace", ""},
      {" debug", " debug=trace", ""},
      {"request_trace::response=debug", "request_trace::response=debug", ""},
      {"x=", "x=error", ""},
      {"=debug", "debug", ""},
      // The value is cut at every comma first, field lists included.
      {"x[{a,b}]=debug", "x[{a=trace,b}]=debug", ""},
      {"x[{a}]=debug", "x[{a}]=debug", ""},
      {"x[{}]=warn", "x=warn", ""},
      {"[{a}]=warn,info", "[{a}]=warn,info", ""},
      // Most specific first: longer targets, then more fields, then target text; no target last.
      {"info,b=warn,request_trace=debug,a[{f}]=trace,a=error,request_trace::response=off",
       "request_trace::response=off,request_trace=debug,a[{f}]=trace,a=error,b=warn,info", ""},
      {"a=b=c", "", invalid("\"a=b=c\"", kTooManyEquals)},
      {"info,a==b", "", invalid("\"info,a==b\"", kTooManyEquals)},
      {"x[{a}][{b}]=debug", "", invalid("\"x[{a}][{b}]=debug\"", kTooManyFieldLists)},
      {"x[{a=debug", "", invalid("\"x[{a=debug\"", kUnterminated)},
      {"x[{a}=debug", "", invalid("\"x[{a}=debug\"", kUnterminated)},
      {"x=verbose", "", invalid("\"x=verbose\"", kBadLevel)},
      {"x=6", "", invalid("\"x=6\"", kBadLevel)},
      {"x=-", "", invalid("\"x=-\"", kBadLevel)},
      {"x=+", "", invalid("\"x=+\"", kBadLevel)},
      {"x=-1", "", invalid("\"x=-1\"", kBadLevel)},
      // The first failing piece names the error; the value is quoted with escapes.
      {"a=b=c,x=nope", "", invalid("\"a=b=c,x=nope\"", kTooManyEquals)},
      {"x=\"y\"\t\\", "", invalid("\"x=\\\"y\\\"\\t\\\\\"", kBadLevel)},
      // Not UTF-8: the default filter, and the value in its quoted form (single quotes escaped).
      {"de\xFFg'", "info",
       "Ignoring `QUORVET_LOG`: environment variable was not valid unicode: \"de\\xFFg\\'\"\n"},
      {"\xED\xA0\x80", "info",
       "Ignoring `QUORVET_LOG`: environment variable was not valid unicode: \"\\xED\\xA0\\x80\"\n"},
  };
  for (const Case& c : cases) {
    // Tells an unset variable from an empty one in failure output.
    const std::string shown = c.value ? "\"" + std::string(*c.value) + "\"" : "unset";
    const FilterSetup setup = read_filter(c.value);
    EXPECT_EQ(describe(setup.filter), c.directives) << shown;
    EXPECT_EQ(setup.warning, c.warning) << shown;
  }
}

TEST(LogFilter, DecidesByFirstApplyingDirective) {
  // Declared ahead of the table because its rows hold spans, which refer to this array without
  // owning it.
  const Field latency_status[] = {{"latency", "0 ms"}, {"status", "200"}};
  struct Case {
    std::string_view value;
    Level level;
    std::string_view target;
    std::span<const Field> fields;
    bool is_span;
    bool enabled;
  };
  // A directive applies if its target is a prefix of the record's and, for events, its field names
  // are present. It then decides by level alone, even when a later one would say otherwise:
  // "request_trace=off,debug" refuses an error from request_trace::failure. If none applies, the
  // record is refused. In "x[{nope}]=off,x=debug" the first directive is more specific but the
  // event lacks the field, so the second decides.
  const Case cases[] = {
      {"", Level::error, "request_trace::failure", {}, false, true},
      {"", Level::warn, "request_trace::failure", {}, false, false},
      {"info", Level::error, "static_files", {}, false, true},
      {"info", Level::info, "static_files", {}, false, true},
      {"info", Level::debug, "request_trace::span", {}, true, false},
      {"debug", Level::debug, "request_trace::span", {}, true, true},
      {"debug", Level::trace, "request_rejection", {}, false, false},
      {"trace", Level::trace, "request_rejection", {}, false, true},
      {"off", Level::error, "server::accept", {}, false, false},
      {"0", Level::error, "server::accept", {}, false, false},
      // A directive with a target decides alone for the targets it prefixes; others find none.
      {"request_trace=debug", Level::debug, "request_trace::span", {}, true, true},
      {"request_trace=debug", Level::error, "static_files", {}, false, false},
      {"request_trace::response=debug", Level::debug, "request_trace::span", {}, true, false},
      {"request_trace::response=debug", Level::debug, "request_trace::response", latency_status, false,
       true},
      // Plain character prefixes, not whole path segments.
      {"request_tr=debug", Level::debug, "request_trace::request", {}, false, true},
      {"verbose", Level::error, "server::accept", {}, false, false},
      // The more specific directive wins whatever the order of the pieces.
      {"request_trace=off,debug", Level::error, "request_trace::failure", {}, false, false},
      {"debug,request_trace=off", Level::debug, "static_files", {}, false, true},
      // Field names: required of events, ignored for spans; "message" is always carried.
      {"x[{latency}]=debug", Level::debug, "x::y", latency_status, false, true},
      {"x[{latency}]=debug", Level::debug, "x::y", {}, false, false},
      {"x[{latency}]=debug", Level::debug, "x::y", {}, true, true},
      {"x[{message}]=debug", Level::debug, "x", {}, false, true},
      // A directive that does not apply lets the next one decide.
      {"x[{nope}]=off,x=debug", Level::debug, "x", {}, false, true},
  };
  for (const Case& c : cases) {
    auto filter = parse_filter(c.value);
    // Must stop the test on failure, since the next check dereferences the result.
    ASSERT_TRUE(filter.has_value()) << c.value;
    EXPECT_EQ(filter->enabled(c.level, c.target, c.fields, c.is_span), c.enabled)
        << "filter \"" << c.value << "\", target " << c.target << ", level "
        << static_cast<int>(c.level);
  }
}

TEST(LogFilter, FieldListOfOneDirectiveDropsEmptyNamesAndNeedsEveryName) {
  // parse_directive() takes one piece as it stands. Through the whole variable this list could not
  // arrive, because the value is cut at commas first, so a directive with several names has to be
  // built here and added to a filter by hand.
  auto directive = parse_directive("x[{,latency,,status,}]=debug");
  ASSERT_TRUE(directive.has_value());
  EXPECT_EQ(directive->fields, (std::vector<std::string>{"latency", "status"}));
  Filter filter;
  filter.add(*directive);
  const Field both[] = {{"latency", "0 ms"}, {"status", "200"}};
  const Field one[] = {{"latency", "0 ms"}};
  EXPECT_TRUE(filter.enabled(Level::debug, "x", both, false));
  // With status missing the only directive does not apply, and with nothing left to decide the
  // event is refused. The span below passes without any fields.
  EXPECT_FALSE(filter.enabled(Level::debug, "x", one, false));
  EXPECT_TRUE(filter.enabled(Level::debug, "x", {}, true));
}

TEST(LogFilter, InvalidValueGivesFilterThatEnablesNothing) {
  // Unlike an unset variable, an invalid value does not fall back to info: even errors are
  // refused.
  const FilterSetup setup = read_filter("a=b=c");
  EXPECT_FALSE(setup.filter.enabled(Level::error, "request_trace::failure", {}, false));
  EXPECT_EQ(setup.filter.most_verbose(), std::nullopt);
}

TEST(LogFilter, KeepsMostVerboseEnabledLevel) {
  struct Case {
    std::string_view value;
    std::optional<Level> most_verbose;
  };
  // The result is the most verbose level over the directives whatever their target, so it is an
  // upper bound: "warn,x=trace" gives trace although only targets starting with x get it. A
  // directive at off adds nothing, and if no other kind is present there is no level to report.
  const Case cases[] = {
      {"info", Level::info},   {"", Level::error},         {"off", std::nullopt},
      {"x=off,0", std::nullopt}, {"warn,x=trace", Level::trace}, {"verbose", Level::trace},
  };
  for (const Case& c : cases) {
    auto filter = parse_filter(c.value);
    ASSERT_TRUE(filter.has_value()) << c.value;
    EXPECT_EQ(filter->most_verbose(), c.most_verbose) << c.value;
  }
}

}  // namespace
}  // namespace quorvet::log
