// The installed log as a whole: init() from the environment, the event macro, the request-tracing
// layer. init() installs process-wide state once, so every case runs in a child process with its
// own environment, standard output and standard error.
#include "log/trace.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "log/log.hpp"

namespace quorvet::log {
namespace {

struct ChildOutput {
  std::string out;  // timestamps replaced by <time>, latencies by N
  std::string err;
  int exit_code = -1;
};

// Takes over the descriptor and closes it. Reading stops at end of file, which comes once no
// process holds the write end open, so the parent must close its own copy first.
std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Runs body in a forked child with the log installed, then returns what the child wrote. An empty
// optional unsets the variable, which differs from setting it to an empty string. Changes body
// makes to memory are lost to the parent, and so is a failed EXPECT inside it, so checks belong on
// the returned output.
ChildOutput run_logged(std::optional<const char*> filter, std::optional<const char*> no_color,
               const std::function<void()>& body) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  // Output the parent still buffers would otherwise be written a second time by the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Set or removed in either case, so that nothing inherited from the caller's environment
    // reaches init().
    filter ? ::setenv("QUORVET_LOG", *filter, 1) : ::unsetenv("QUORVET_LOG");
    no_color ? ::setenv("NO_COLOR", *no_color, 1) : ::unsetenv("NO_COLOR");
    init();
    // The child must leave through _exit afterwards: returning would let it carry on with the
    // parent's remaining tests, and a normal exit would run the exit handlers it inherited.
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  ChildOutput run;
  run.out = read_all(out[0]);  // outputs stay far below a pipe's capacity
  run.err = read_all(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status; -1 then differs from the 0 and 101 the tests
  // expect.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Anchored to line starts, so a time elsewhere in a line stays. The optional dim code is
  // captured and put back by $1, which lets one pattern serve plain and coloured lines.
  static const std::regex time("^(\x1b\\[2m)?\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z",
                               std::regex::multiline);
  static const std::regex latency("=(\x1b\\[0m)?\\d+ ms");
  run.out = std::regex_replace(std::regex_replace(run.out, time, "$1<time>"), latency, "=$1N ms");
  return run;
}

// One request through the layer: an event of a handler inside the span, then the response.
std::function<void()> request(std::uint16_t status) {
  return [status] {
    RequestTrace trace("GET", "/api/entries?x=1", "HTTP/1.1");
    {
      auto scope = trace.enter();
      // The status field here is fixed text, so this event reads 400 even when the response gets
      // 200.
      QUORVET_LOG(Level::trace, "request_rejection", "rejecting request", {"status", "400"},
                  {"body", "Invalid \"id\"", Style::quoted},
                  {"rejection_type", "InvalidPathParameter", Style::quoted});
    }
    // Called after the scope has ended; the expected lines still carry the span when the filter
    // admits it.
    trace.response_ready(status);
  };
}

// Ends in a colon and a space so that a target can follow at once.
constexpr std::string_view kSpan = "request{method=GET uri=/api/entries?x=1 version=HTTP/1.1}: ";
const std::string kStarted = "<time> DEBUG " + std::string(kSpan) +
                             "request_trace::request: started processing request\n";
const std::string kRejected = "<time> TRACE " + std::string(kSpan) +
                              "request_rejection: rejecting request status=400 body=\"Invalid \\\"id\\\"\" "
                              "rejection_type=\"InvalidPathParameter\"\n";
std::string finished(std::string_view span, int status) {
  return "<time> DEBUG " + std::string(span) +
         "request_trace::response: finished processing request latency=N ms status=" +
         std::to_string(status) + "\n";
}
std::string failed(std::string_view span, std::string_view classification) {
  return "<time> ERROR " + std::string(span) + "request_trace::failure: response failed classification=" +
         std::string(classification) + " latency=N ms\n";
}

TEST(LogTrace, LinesPerFilter) {
  const std::string warning =
      "Ignoring `QUORVET_LOG=\"a=b=c\"`: invalid filter directive: too many '=' in filter directive, "
      "expected 0 or 1\n";
  struct Case {
    std::optional<const char*> filter;
    std::uint16_t status;
    std::string out;
    std::string err;
  };
  // Unset or empty, the filter lets the error line through and no more. A later bare level
  // replaces an earlier one, so info,debug acts as debug, and the empty part after a trailing
  // comma turns the debug lines off again. Case does not matter, 5 equals trace and 0 equals off.
  // The span is filtered by its own target, request_trace::span, so enabling
  // request_trace::response alone prints a line without it. A malformed filter warns and silences
  // even errors. Status 599 has no standard reason phrase and shows its number alone.
  const Case cases[] = {
      {std::nullopt, 200, "", ""},
      {std::nullopt, 500, failed("", "Status code: 500 Internal Server Error"), ""},
      {"", 503, failed("", "Status code: 503 Service Unavailable"), ""},
      {"debug,", 404, "", ""},
      {"debug", 200, kStarted + finished(kSpan, 200), ""},
      {"debug", 500,
       kStarted + finished(kSpan, 500) + failed(kSpan, "Status code: 500 Internal Server Error"), ""},
      {"info,debug", 200, kStarted + finished(kSpan, 200), ""},
      {"DEBUG", 200, kStarted + finished(kSpan, 200), ""},
      {"5", 200, kStarted + kRejected + finished(kSpan, 200), ""},
      {"trace", 599, kStarted + kRejected + finished(kSpan, 599) + failed(kSpan, "Status code: 599"), ""},
      {"request_trace=debug", 511,
       kStarted + finished(kSpan, 511) + failed(kSpan, "Status code: 511 Network Authentication Required"),
       ""},
      {"request_trace::response=debug", 500, finished("", 500), ""},
      {"request_trace::span=trace,request_trace::failure=error", 502,
       failed(kSpan, "Status code: 502 Bad Gateway"), ""},
      {"verbose", 500, "", ""},
      {"off", 500, "", ""},
      {"0", 500, "", ""},
      {"a=b=c", 500, "", warning},
  };
  for (const Case& c : cases) {
    const ChildOutput run = run_logged(c.filter, "1", request(c.status));
    const std::string shown = c.filter ? *c.filter : "unset";
    EXPECT_EQ(run.out, c.out) << shown << " " << c.status;
    EXPECT_EQ(run.err, c.err) << shown << " " << c.status;
    EXPECT_EQ(run.exit_code, 0) << shown;
  }
}

TEST(LogTrace, SpanContextOnlyWhileEnteredAndForTheLayersOwnEvents) {
  const ChildOutput run = run_logged("debug", "1", [] {
    QUORVET_LOG(Level::error, "server::accept", "accept error: Too many open files (os error 24)");
    RequestTrace trace("HEAD", "/", "HTTP/1.0");
    {
      auto scope = trace.enter();
      QUORVET_LOG(Level::error, "static_files", "Failed to read file", {"error", "Is a directory"});
    }
    // The scope has ended, so this event has no span, yet the trace's own lines below still show
    // it.
    QUORVET_LOG(Level::error, "static_files", "Failed to read file", {"error", "Is a directory"});
    trace.response_ready(200);
    trace.body_failed("unexpected end of file");
  });
  const std::string span = "request{method=HEAD uri=/ version=HTTP/1.0}: ";
  EXPECT_EQ(run.out,
            "<time> ERROR server::accept: accept error: Too many open files (os error 24)\n"
            "<time> DEBUG " + span + "request_trace::request: started processing request\n"
            "<time> ERROR " + span + "static_files: Failed to read file error=Is a directory\n"
            "<time> ERROR static_files: Failed to read file error=Is a directory\n" +
            finished(span, 200) + failed(span, "Error: unexpected end of file"));
}

TEST(LogTrace, ColoursUnlessNoColorIsNonEmpty) {
  const std::string plain = "<time> ERROR request_trace::failure: response failed "
                            "classification=Status code: 500 Internal Server Error latency=N ms\n";
  const std::string coloured =
      "\x1b[2m<time>\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mrequest_trace::failure\x1b[0m\x1b[2m:\x1b[0m "
      "response failed \x1b[3mclassification\x1b[0m\x1b[2m=\x1b[0mStatus code: 500 Internal Server Error "
      "\x1b[3mlatency\x1b[0m\x1b[2m=\x1b[0mN ms\n";
  // Standard output is a pipe in the child, so colour depends on NO_COLOR here and not on a
  // terminal.
  EXPECT_EQ(run_logged(std::nullopt, "1", request(500)).out, plain);
  EXPECT_EQ(run_logged(std::nullopt, "", request(500)).out, coloured);
  EXPECT_EQ(run_logged(std::nullopt, std::nullopt, request(500)).out, coloured);

  const ChildOutput debug = run_logged("request_trace=debug", std::nullopt, request(200));
  // Keeps the first line with its newline. Without a newline find() gives npos, adding 1 wraps to
  // 0, and the comparison fails on an empty string.
  EXPECT_EQ(debug.out.substr(0, debug.out.find('\n') + 1),
            "\x1b[2m<time>\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[1mrequest\x1b[0m\x1b[1m{\x1b[0m"
            "\x1b[3mmethod\x1b[0m\x1b[2m=\x1b[0mGET \x1b[3muri\x1b[0m\x1b[2m=\x1b[0m/api/entries?x=1 "
            "\x1b[3mversion\x1b[0m\x1b[2m=\x1b[0mHTTP/1.1\x1b[1m}\x1b[0m\x1b[2m:\x1b[0m "
            "\x1b[2mrequest_trace::request\x1b[0m\x1b[2m:\x1b[0m started processing request\n");
}

TEST(LogTrace, NotUnicodeFilterWarnsAndFallsBackToDefault) {
  // Byte FF cannot occur in UTF-8. The error line still appears, unlike with the malformed a=b=c,
  // which silences it.
  const ChildOutput run = run_logged("debug\xFF", "1", request(500));
  EXPECT_EQ(run.err,
            "Ignoring `QUORVET_LOG`: environment variable was not valid unicode: \"debug\\xFF\"\n");
  EXPECT_EQ(run.out, failed("", "Status code: 500 Internal Server Error"));
}

TEST(LogTrace, SecondInstallIsFatal) {
  // run_logged has installed the log already, so this init() is the second. Exit code 101 shows
  // that it ends the process before the child reaches _exit(0).
  const ChildOutput run = run_logged(std::nullopt, "1", [] { init(); });
  EXPECT_EQ(run.exit_code, 101);
  // Line, column and thread name are left open, so that edits to log.cpp do not break the match.
  EXPECT_TRUE(std::regex_match(run.err, std::regex("fatal error in thread '.*' at src/log/log\\.cpp:\\d+:\\d+:\n"
                                                   "Unable to install global subscriber\n")))
      << run.err;
}

TEST(LogTrace, UnwritableStandardOutputDropsLinesAndCarriesOn) {
  const ChildOutput run = run_logged(std::nullopt, "1", [] {
    int reader_gone[2];
    // An early return leaves standard error empty, and the comparison below then fails the test.
    if (::pipe(reader_gone) != 0) return;
    ::close(reader_gone[0]);
    ::dup2(reader_gone[1], STDOUT_FILENO);
    request(500)();
    request(500)();
    (void)!::write(STDERR_FILENO, "still running\n", 14);
  });
  const std::string complaint =
      "Unable to write a log line to standard output: Broken pipe (os error 32)\n\n";
  EXPECT_EQ(run.err, complaint + complaint + "still running\n");
  // By default SIGPIPE would kill the child at the first write, so 0 shows that the signal was
  // held off.
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace quorvet::log
