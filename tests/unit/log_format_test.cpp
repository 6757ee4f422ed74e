/*
 * Checks the text of log lines byte by byte, and how a finished line is written out. The
 * formatting tests run tables of inputs through the append functions and compare the result with
 * literals. Span text is built first and handed to append_event_line inside an Event, so both
 * steps need the same colour mode. The output tests give write_log_line pipe ends as its two
 * descriptors and read back what arrived.
 */
#include "log/format.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "log/output.hpp"

namespace quorvet::log {
namespace {

// Nine fraction digits go in and six come out: the expected lines end the time in .589791 and drop
// the trailing 123.
constexpr time::Instant kPiDay{1741944413, 589791123};  // 2025-03-14T09:26:53.589791123Z
// The first second past year 9999, where the year gains a plus sign and a fifth digit. The 5000
// nanoseconds are 5 microseconds and must be padded to .000005.
constexpr time::Instant kYear10000{253402300800, 5000};  // +10000-01-01T00:00:00.000005Z

// SGR sequences as the lines spell them.
#define DIM(text) "\x1b[2m" text "\x1b[0m"
// These macros join adjacent literals, so their arguments must be string literals. Each piece
// carries its own reset code instead of sharing one with its neighbour.
#define BOLD(text) "\x1b[1m" text "\x1b[0m"
#define ITALIC(text) "\x1b[3m" text "\x1b[0m"
#define FIELD(name, value) ITALIC(name) DIM("=") value

std::string span_context(Colours colours, std::span<const Field> fields) {
  std::string out;
  append_span_context(out, colours, "request", fields);
  return out;
}

const Field kRequestSpan[] = {{"method", "GET"}, {"uri", "/api/entries?x=1"}, {"version", "HTTP/1.1"}};
const Field kFinished[] = {{"latency", "2 ms"}, {"status", "200"}};
const Field kFailure[] = {{"classification", "Status code: 500 Internal Server Error"},
                          {"latency", "0 ms"}};
const Field kRejection[] = {{"status", "415"},
                            {"body", "Expected request with `Content-Type: application/json`", Style::quoted},
                            {"rejection_type", "MissingJsonContentType", Style::quoted}};
const Field kQuotedEscapes[] = {{"body", "say \"hi\"\n\\ it's", Style::quoted}};

TEST(LogFormat, WritesEventLinesByteForByte) {
  const std::string plain_span = span_context(Colours::off, kRequestSpan);
  const std::string coloured_span = span_context(Colours::on, kRequestSpan);
  struct Case {
    std::string_view name;
    Colours colours;
    // Empty when no time is known; the line then opens with the words unknown time in angle
    // brackets.
    std::optional<time::Instant> now;
    Event event;
    std::string_view line;
  };
  const Case cases[] = {
      {"started, span, plain", Colours::off, kPiDay,
       {Level::debug, "request_trace::request", plain_span, "started processing request", {}},
       "2025-03-14T09:26:53.589791Z DEBUG request{method=GET uri=/api/entries?x=1 version=HTTP/1.1}: "
       "request_trace::request: started processing request\n"},
      {"finished, span, plain", Colours::off, kPiDay,
       {Level::debug, "request_trace::response", plain_span, "finished processing request", kFinished},
       "2025-03-14T09:26:53.589791Z DEBUG request{method=GET uri=/api/entries?x=1 version=HTTP/1.1}: "
       "request_trace::response: finished processing request latency=2 ms status=200\n"},
      {"failure, no span, plain", Colours::off, kPiDay,
       {Level::error, "request_trace::failure", "", "response failed", kFailure},
       "2025-03-14T09:26:53.589791Z ERROR request_trace::failure: response failed "
       "classification=Status code: 500 Internal Server Error latency=0 ms\n"},
      {"finished, span, colours", Colours::on, kPiDay,
       {Level::debug, "request_trace::response", coloured_span, "finished processing request", kFinished},
       DIM("2025-03-14T09:26:53.589791Z") " \x1b[34mDEBUG\x1b[0m " BOLD("request") BOLD("{")
       FIELD("method", "GET") " " FIELD("uri", "/api/entries?x=1") " " FIELD("version", "HTTP/1.1")
       BOLD("}") DIM(":") " " DIM("request_trace::response") DIM(":")
       " finished processing request " FIELD("latency", "2 ms") " " FIELD("status", "200") "\n"},
      {"failure, no span, colours", Colours::on, kPiDay,
       {Level::error, "request_trace::failure", "", "response failed", kFailure},
       DIM("2025-03-14T09:26:53.589791Z") " \x1b[31mERROR\x1b[0m " DIM("request_trace::failure")
       DIM(":") " response failed " FIELD("classification", "Status code: 500 Internal Server Error")
       " " FIELD("latency", "0 ms") "\n"},
      {"trace, quoted fields", Colours::off, kPiDay,
       {Level::trace, "request_rejection", "", "rejecting request", kRejection},
       "2025-03-14T09:26:53.589791Z TRACE request_rejection: rejecting request status=415 "
       "body=\"Expected request with `Content-Type: application/json`\" "
       "rejection_type=\"MissingJsonContentType\"\n"},
      {"quoted escapes, colours", Colours::on, kPiDay,
       {Level::trace, "request_rejection", "", "rejecting request", kQuotedEscapes},
       DIM("2025-03-14T09:26:53.589791Z") " \x1b[35mTRACE\x1b[0m " DIM("request_rejection") DIM(":")
       " rejecting request " FIELD("body", "\"say \\\"hi\\\"\\n\\\\ it's\"") "\n"},
      {"info", Colours::on, kPiDay, {Level::info, "t", "", "m", {}},
       DIM("2025-03-14T09:26:53.589791Z") " \x1b[32m INFO\x1b[0m " DIM("t") DIM(":") " m\n"},
      {"warn", Colours::on, kPiDay, {Level::warn, "t", "", "m", {}},
       DIM("2025-03-14T09:26:53.589791Z") " \x1b[33m WARN\x1b[0m " DIM("t") DIM(":") " m\n"},
      {"warn, plain", Colours::off, kPiDay, {Level::warn, "t", "", "m", {}},
       "2025-03-14T09:26:53.589791Z  WARN t: m\n"},
      {"message escapes", Colours::off, kPiDay,
       {Level::error, "server::accept", "", "accept error: \a\b\f\x1b[31m\x7f\xC2\x80\xC2\x9F\xC2\xA0\t\n\x01", {}},
       "2025-03-14T09:26:53.589791Z ERROR server::accept: accept error: "
       "\\x07\\x08\\x0c\\x1b[31m\\x7f\\u{80}\\u{9f}\xC2\xA0\t\n\x01\n"},
      {"year past 9999", Colours::off, kYear10000, {Level::error, "t", "", "m", {}},
       "+10000-01-01T00:00:00.000005Z ERROR t: m\n"},
      {"no time", Colours::off, std::nullopt, {Level::error, "t", "", "m", {}},
       "<unknown time> ERROR t: m\n"},
      {"no time, colours", Colours::on, std::nullopt, {Level::error, "t", "", "m", {}},
       DIM("<unknown time>") " \x1b[31mERROR\x1b[0m " DIM("t") DIM(":") " m\n"},
  };
  for (const Case& c : cases) {
    // Text already in the string must survive, which shows that the function appends and does not
    // overwrite.
    std::string line = "kept|";
    append_event_line(line, c.colours, c.now, c.event);
    EXPECT_EQ(line, "kept|" + std::string(c.line)) << c.name;
  }
}

TEST(LogFormat, PlainFieldValuesAreWrittenAsTheyAre) {
  // Unlike a message or a quoted field, this value keeps its bell byte, quotes and newline. The
  // line therefore ends in two newlines, the value's own and the one that closes the line.
  const Field raw[] = {{"error", "No such file\x07 \"x\"\n"}};
  std::string line;
  append_event_line(line, Colours::off, kPiDay, {Level::error, "static_files", "", "Failed to read file", raw});
  EXPECT_EQ(line,
            "2025-03-14T09:26:53.589791Z ERROR static_files: Failed to read file error=No such file\x07 \"x\"\n\n");
}

TEST(LogFormat, SpanWithoutFieldsHasNoBraces) {
  std::string plain, coloured;
  append_span_context(plain, Colours::off, "request", {});
  append_span_context(coloured, Colours::on, "request", {});
  EXPECT_EQ(plain, "request: ");
  EXPECT_EQ(coloured, BOLD("request") DIM(":") " ");
}

TEST(LogFormat, QuotesWithEscapes) {
  struct Case {
    std::string_view text;
    // Decides how the apostrophe is written: it's stays as it is with keep and becomes it\'s with
    // escape.
    SingleQuote single_quote;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", SingleQuote::keep, "\"\""},
      {"plain text", SingleQuote::keep, "\"plain text\""},
      {"\"\\\t\r\n", SingleQuote::keep, "\"\\\"\\\\\\t\\r\\n\""},
      {std::string_view("a\0b", 3), SingleQuote::keep, "\"a\\0b\""},
      {"it's", SingleQuote::keep, "\"it's\""},
      {"it's", SingleQuote::escape, "\"it\\'s\""},
      {"\x01\x1f\x7f", SingleQuote::keep, "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xC2\x85\xC2\xA0\xC2\xAD", SingleQuote::keep, "\"\\u{85}\\u{a0}\\u{ad}\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", SingleQuote::keep, "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"e\xCC\x81", SingleQuote::keep, "\"e\\u{301}\""},
      {"\xE2\x80\x8B\xE2\x80\xA8\xEF\xBB\xBF", SingleQuote::keep, "\"\\u{200b}\\u{2028}\\u{feff}\""},
      {"\xF4\x8F\xBF\xBF", SingleQuote::keep, "\"\\u{10ffff}\""},
      // Bytes that are not UTF-8, one escape each; what follows them is read afresh.
      {"a\xFF" "b", SingleQuote::keep, "\"a\\xFFb\""},
      {"\xE2\x82" "A", SingleQuote::keep, "\"\\xE2\\x82A\""},
      {"\xC0\xAF", SingleQuote::keep, "\"\\xC0\\xAF\""},
      {"\xF4\x90\x80\x80", SingleQuote::keep, "\"\\xF4\\x90\\x80\\x80\""},
      {"\xE2\x82", SingleQuote::keep, "\"\\xE2\\x82\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_quoted(out, c.text, c.single_quote);
    EXPECT_EQ(out, c.quoted) << c.quoted;
  }
}

// A pipe whose read end collects what was written.
class Pipe {
 public:
  // Non-blocking, because the write end stays open in this process: a read from an empty pipe must
  // fail at once, not wait for more.
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  // Takes what is in the pipe now and leaves it empty; the loop ends when read() reports that
  // nothing is left, or on an error.
  std::string drain() {
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  // With -1 a failed pipe2() leaves descriptors that no call accepts, where zeros would name
  // standard input.
  int fds_[2] = {-1, -1};
};

TEST(LogOutput, WritesTheWholeLine) {
  Pipe out, err;
  detail::write_log_line(out.write_end(), err.write_end(), "one line\n");
  EXPECT_EQ(out.drain(), "one line\n");
  EXPECT_EQ(err.drain(), "");
}

TEST(LogOutput, FailedWriteDropsLineWithComplaintAndEmptyLine) {
  Pipe err;
  // Opening and closing a file yields a number that is no longer open. The err pipe is made first,
  // so its own descriptors cannot take that number.
  const int closed = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(closed, 0);
  ::close(closed);
  detail::write_log_line(closed, err.write_end(), "lost line\n");
  // Error 9 is EBADF. The lost line itself is not repeated in the complaint.
  EXPECT_EQ(err.drain(),
            "Unable to write a log line to standard output: Bad file descriptor (os error 9)\n\n");
}

}  // namespace
}  // namespace quorvet::log
