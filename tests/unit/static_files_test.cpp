/*
 * Sends requests to StaticFileService over a real directory tree and checks the status, header
 * order, length and bytes of the answers. The fixture builds the tree anew for each test and gives
 * its files one fixed modification time, so that dates can be compared exactly. Its serve() and
 * serve_without_waiting() build a new service for each request, while the last test holds one
 * service across requests to watch files being kept. body_of() and header_names() reduce a
 * response to what would be sent, wherever its bytes and fields are stored.
 */
#include "server/static_files.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/system.hpp"
#include "server/file_cache.hpp"

namespace quorvet::server {
namespace {

namespace fs = std::filesystem;

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::int64_t kModified = 784'111'777;
constexpr std::string_view kModifiedText = "Sun, 06 Nov 1994 08:49:37 GMT";

// A temporary working directory with a "static" root holding the files the cases below name.
class StaticFilesTest : public testing::Test {
 protected:
  // Besides plain files the tree holds entries that cannot be served as files, for the error
  // cases. A fatal failure in here makes GoogleTest skip the test body, but TearDown still runs.
  void SetUp() override {
    std::random_device random;
    // The random number keeps test processes that run at the same time out of each other's trees.
    base_ = fs::temp_directory_path() / ("quorvet-static-" + std::to_string(random()));
    root_ = base_ / "static";
    fs::create_directories(root_ / "docs");
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "empty-dir");
    write("index.html", "<!doctype html>");
    write("app.js", "console.log(1)");
    write("a/b.txt", "b");
    write("docs/index.html", "docs");
    write("ten.bin", "0123456789");
    write("empty.txt", "");
    write("README", "no extension");
    write("logo.PNG", "png");
    write("a\\b", "backslash");
    // Here "index.html" is itself a directory, so a request for "/index.html.d/" finds an index of
    // the right name that is not a regular file.
    fs::create_directories(root_ / "index.html.d" / "index.html");
    // This lands in base_, beside the root. Because the file exists, the 404 for "/../data.json"
    // shows that the path may not leave the root, not merely that nothing was there.
    write("../data.json", "[]");
    // The link points at itself, so resolving it fails with ELOOP, an error other than "not
    // found"; the tests expect 500 for it.
    fs::create_symlink("loop", root_ / "loop");
    // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here. A
    // service that opened it that way would hang the test instead of answering 404.
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
  }

  // Removing base_ takes data.json along with the root, and works for tests that have already
  // deleted root_. remove_all does not follow symbolic links, so "loop" is deleted as a link.
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& relative, std::string_view content) {
    const fs::path path = root_ / relative;
    // The stream is a temporary that closes at the end of this statement. The bytes must be
    // flushed before the time is set below, since a later write would move the modification time
    // to the present.
    std::ofstream(path, std::ios::binary) << content;
    set_modified(path, kModified);
  }

  static void set_modified(const fs::path& path, std::int64_t seconds) {
    // The first element is the access time, the second the modification time. The extra quarter
    // second makes the file 08:49:37.25, while an HTTP date can only say 08:49:37; the date tests
    // therefore also prove that the fraction is dropped before comparing.
    const struct timeval times[2] = {{seconds, 0}, {seconds, 250'000}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
  }

  static Request make_request(std::string_view method, std::string_view target,
                              std::initializer_list<Header> headers) {
    Request request;
    request.method = method;
    request.target = target;
    request.headers = headers;
    return request;
  }

  Response serve(std::string_view method, std::string_view target,
                 std::initializer_list<Header> headers = {}) const {
    return StaticFileService(root_).serve(make_request(method, target, headers));
  }

  // An empty result means that no answer could be given without waiting; it is not an error
  // status, and the caller falls back to the blocking path.
  std::optional<Response> serve_without_waiting(std::string_view method, std::string_view target,
                                                std::initializer_list<Header> headers = {}) const {
    return StaticFileService(root_).serve_without_waiting(make_request(method, target, headers));
  }

  fs::path base_;
  fs::path root_;
};

// The bytes a response sends: its text body, or the part of the file its FileBody names.
std::string body_of(const Response& response) {
  if (!response.file) return std::string(response.body_text());
  std::string bytes(response.file->length(), '\0');
  // pread takes the offset as an argument and leaves the descriptor's position alone, so a
  // response can be read more than once. For "bytes=5-" on ten.bin the offset is 5 and the length
  // 5, giving "56789". A short read fails the expectation below.
  const auto got = ::pread(response.file->fd(), bytes.data(), bytes.size(),
                           static_cast<off_t>(response.file->offset()));
  EXPECT_EQ(got, static_cast<ssize_t>(bytes.size()));
  return bytes;
}

std::vector<std::string> header_names(const Response& response) {
  std::vector<std::string> names;
  // Shared fields come before the response's own, the same precedence that header() gives them;
  // the expected orders in the tests rely on this.
  if (response.shared_fields)
    for (const auto& h : response.shared_fields->fields()) names.push_back(h.name);
  for (const auto& h : response.headers) names.push_back(h.name);
  return names;
}

std::string header_or_none(const Response& response, std::string_view name) {
  const std::string* value = response.header(name);
  // An absent field gives a null pointer; turning it into text makes a missing header an ordinary
  // mismatch in the test output instead of a null dereference.
  return value ? *value : "(none)";
}

TEST_F(StaticFilesTest, ServesFilesWithTypeDateAndLength) {
  const Response r = serve("GET", "/");
  EXPECT_EQ(r.status, 200);
  const std::vector<std::string> order = {"content-type", "accept-ranges", "last-modified",
                                          "content-security-policy", "x-frame-options",
                                          "cache-control"};
  EXPECT_EQ(header_names(r), order);
  EXPECT_EQ(header_or_none(r, "cache-control"), "no-cache");
  EXPECT_EQ(header_or_none(r, "content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(header_or_none(r, "x-frame-options"), "DENY");
  EXPECT_EQ(header_or_none(r, "content-type"), "text/html");
  EXPECT_EQ(header_or_none(r, "accept-ranges"), "bytes");
  EXPECT_EQ(header_or_none(r, "last-modified"), kModifiedText);
  EXPECT_EQ(r.content_length(), 15u);
  EXPECT_EQ(body_of(r), "<!doctype html>");
}

TEST_F(StaticFilesTest, MapsPathsToFiles) {
  struct Case { std::string_view target; std::string_view body; std::string_view type; };
  // Escapes are decoded before the file is looked up: "%2F" acts as a separator and reaches
  // a/b.txt, while "%5C" becomes a backslash, an ordinary character in a POSIX file name.
  // "/logo.PNG" shows that the extension is matched whatever its case, and "/index.html/" that a
  // trailing slash on a file does not matter.
  const Case cases[] = {
      {"/app.js", "console.log(1)", "text/javascript"},
      {"/app.js?v=2", "console.log(1)", "text/javascript"},
      {"//app.js", "console.log(1)", "text/javascript"},
      {"/./app.js", "console.log(1)", "text/javascript"},
      {"/index.html/", "<!doctype html>", "text/html"},
      {"/a/b.txt", "b", "text/plain"},
      {"/a%2Fb.txt", "b", "text/plain"},
      {"/docs/", "docs", "text/html"},
      {"/README", "no extension", "application/octet-stream"},
      {"/logo.PNG", "png", "image/png"},
      {"/a%5Cb", "backslash", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const Response r = serve("GET", c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(body_of(r), c.body) << c.target;
    EXPECT_EQ(header_or_none(r, "content-type"), c.type) << c.target;
  }
}

TEST_F(StaticFilesTest, EmptyFileHasZeroLengthAndNoFileBody) {
  const Response r = serve("GET", "/empty.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_length(), 0u);
  // With no bytes to send, the response carries no FileBody, so a sender must take an absent file
  // together with length 0 as a complete answer.
  EXPECT_FALSE(r.file.has_value());
  EXPECT_EQ(r.body, "");
}

TEST_F(StaticFilesTest, NotFoundCases) {
  // The reasons differ but the answer is the same: parent components, plain or escaped; an escaped
  // slash that must not lead to an absolute path; "%FF", which is not valid UTF-8; a path below a
  // regular file; directories with no usable index; and a FIFO.
  for (const std::string_view target :
       {"/missing.js", "/../data.json", "/%2E%2E/data.json", "/%2Fetc/passwd", "/%FF",
        "/index.html/x", "/empty-dir/", "/index.html.d/", "/fifo", "/a/missing/"}) {
    const Response r = serve("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_TRUE(r.headers.empty()) << target;
    EXPECT_EQ(body_of(r), "") << target;
  }
}

TEST_F(StaticFilesTest, MissingRootIsNotFound) {
  // serve() builds its service after this line, so constructing one over a missing root must
  // succeed as well; the absence shows only in the answers.
  fs::remove_all(root_);
  EXPECT_EQ(serve("GET", "/").status, 404);
  EXPECT_EQ(serve("GET", "/app.js").status, 404);
}

TEST_F(StaticFilesTest, DirectoryWithoutSlashRedirectsKeepingQueryAndEncoding) {
  struct Case { std::string_view target; std::string_view location; };
  // The location is made from the target as it was sent: "%63" stays escaped, and the slash goes
  // in before the question mark. "/a" has no index and still redirects, so the redirect does not
  // depend on one. The text "(404)" marks the row where no redirect is expected.
  const Case cases[] = {
      {"/docs", "/docs/"},
      {"/docs?x=1", "/docs/?x=1"},
      {"/do%63s", "/do%63s/"},
      {"/a", "/a/"},
      {"/a/..%2F", "(404)"},
      {"//docs", "/docs/"},  // never a link to the host "docs"
      {"///docs?x", "/docs/?x"},
  };
  for (const auto& c : cases) {
    const Response r = serve("GET", c.target);
    if (c.location == "(404)") {
      EXPECT_EQ(r.status, 404) << c.target;
      continue;
    }
    EXPECT_EQ(r.status, 307) << c.target;
    EXPECT_EQ(header_names(r), std::vector<std::string>{"location"}) << c.target;
    EXPECT_EQ(header_or_none(r, "location"), c.location) << c.target;
  }
}

TEST_F(StaticFilesTest, OnlyGetAndHeadAreServed) {
  // Methods are compared with case, so "get" is refused like the others.
  for (const std::string_view method : {"POST", "DELETE", "OPTIONS", "PUT", "PATCH", "get"}) {
    const Response r = serve(method, "/index.html");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(header_or_none(r, "allow"), "GET,HEAD") << method;
    EXPECT_EQ(r.headers.size(), 1u) << method;
    EXPECT_EQ(body_of(r), "") << method;
  }
  // Refused before the file system is consulted: a missing root changes nothing.
  fs::remove_all(root_);
  EXPECT_EQ(serve("DELETE", "/").status, 405);
}

// The "Failed to read file" event with each of these error texts is checked over HTTP, where the
// log is installed; here the answer itself.
TEST_F(StaticFilesTest, ServerSideFailuresAnswer500) {
  // 300 characters exceed the 255-byte limit on a file name that common file systems have, so the
  // lookup fails with an error other than "not found". The "%00" targets decode to a path with a
  // zero byte in it; cut off there, "/index.html%00.png" would wrongly serve index.html.
  const std::string long_name(300, 'x');
  for (const std::string& target : {std::string("/a%00b"), std::string("/index.html%00.png"),
                                    std::string("/loop"), "/" + long_name}) {
    const Response r = serve("GET", target);
    EXPECT_EQ(r.status, 500) << target;
    EXPECT_TRUE(r.headers.empty()) << target;
  }
}

TEST_F(StaticFilesTest, PermissionDeniedIsNotFound) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  fs::permissions(root_ / "app.js", fs::perms::none);
  EXPECT_EQ(serve("GET", "/app.js").status, 404);
  EXPECT_EQ(serve("HEAD", "/app.js").status, 404);
  // A directory that may be searched but not listed still redirects and serves its index.
  fs::permissions(root_ / "docs", fs::perms::owner_exec);
  // Opening docs for reading would fail now, so this redirect shows that a directory is recognised
  // without read permission on it.
  EXPECT_EQ(serve("GET", "/docs").status, 307);
  EXPECT_EQ(body_of(serve("GET", "/docs/")), "docs");
  fs::permissions(root_ / "docs", fs::perms::owner_all);  // so that TearDown can remove it
}

TEST_F(StaticFilesTest, ConditionalRequests) {
  struct Case {
    std::string_view header;
    std::string_view value;
    std::uint16_t status;
  };
  // The same second counts as unmodified and gives 304, one second earlier gives 200. The first
  // three rows are the same instant in the three date forms HTTP accepts, the second with a
  // two-digit year. A value that is not a date is ignored under either header, so "yesterday"
  // gives 200 and not 412.
  const Case cases[] = {
      {"if-modified-since", kModifiedText, 304},
      {"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT", 304},
      {"if-modified-since", "Sun Nov  6 08:49:37 1994", 304},
      {"if-modified-since", "Sun, 06 Nov 1994 08:49:38 GMT", 304},
      {"if-modified-since", "Sun, 06 Nov 1994 08:49:36 GMT", 200},
      {"if-modified-since", "not a date", 200},
      {"if-modified-since", "Sun, 06 Nov 1994 08:49:37 GMT\xFF", 200},
      {"if-unmodified-since", "Sun, 06 Nov 1994 08:49:36 GMT", 412},
      {"if-unmodified-since", kModifiedText, 200},
      {"if-unmodified-since", "yesterday", 200},
  };
  for (const auto& c : cases) {
    const Response r = serve("GET", "/index.html", {{std::string(c.header), std::string(c.value)}});
    EXPECT_EQ(r.status, c.status) << c.header << ": " << c.value;
    if (c.status != 200) {
      // A browser's copy stays one to ask about again, so a 304 says so as its 200 would.
      const std::vector<std::string> fields =
          c.status == 304 ? std::vector<std::string>{"cache-control"} : std::vector<std::string>{};
      EXPECT_EQ(header_names(r), fields) << c.value;
      EXPECT_FALSE(r.file.has_value()) << c.value;
      // A 304 announces no length: one would describe the full representation, not an empty one.
      EXPECT_EQ(r.content_length(), c.status == 304 ? std::nullopt : std::optional<std::uint64_t>(0))
          << c.value;
    }
  }
  // Unmodified-since is checked first.
  const Response both = serve("GET", "/index.html",
                              {{"if-modified-since", std::string(kModifiedText)},
                               {"if-unmodified-since", "Sun, 06 Nov 1994 08:49:36 GMT"}});
  // Alone, the first header would give 304 and the second 412, so the status tells which of them
  // decided.
  EXPECT_EQ(both.status, 412);
}

// Before 1970, and within the second now running (a change later in that second would carry the
// same date, so a copy asked about with it could be called current when it is not), or later.
TEST_F(StaticFilesTest, ModificationTimeADateCannotStandForIsLeftOut) {
  const std::int64_t now = ::time(nullptr);
  // The first value is 365 days before 1970, that is 1969-01-01; the other two are the current
  // second and an hour ahead.
  for (const std::int64_t modified : {std::int64_t{-86'400} * 365, now, now + 3'600}) {
    set_modified(root_ / "app.js", modified);
    const Response r = serve("GET", "/app.js");
    EXPECT_EQ(r.status, 200) << modified;
    EXPECT_EQ(r.header("last-modified"), nullptr) << modified;
    // Without a known modification time nothing is "not modified", and every
    // unmodified-since precondition fails.
    const std::string later = "Fri, 31 Dec 9999 23:59:59 GMT";
    EXPECT_EQ(serve("GET", "/app.js", {{"if-modified-since", later}}).status, 200) << modified;
    EXPECT_EQ(serve("GET", "/app.js", {{"if-unmodified-since", later}}).status, 412) << modified;
  }
  // Once its second is over, the date is given.
  set_modified(root_ / "app.js", now - 1);
  EXPECT_NE(serve("GET", "/app.js").header("last-modified"), nullptr);
}

TEST_F(StaticFilesTest, RangesOnATenByteFile) {
  struct Case {
    std::string_view range;
    std::uint16_t status;
    std::string_view content_range;
    std::string_view body;
  };
  // Both ends of a range are inclusive, and an end past the file is cut to its last byte: "0-100"
  // becomes 0-9. A range that is malformed or in another unit is answered 416, not ignored, and
  // the unit is matched with case. Two separate ranges get an explanatory text, while two that
  // overlap, "0-3,2-5", get an empty 416.
  const Case cases[] = {
      {"bytes=0-4", 206, "bytes 0-4/10", "01234"},
      {"bytes=5-", 206, "bytes 5-9/10", "56789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=0-100", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=-11", 416, "bytes */10", ""},
      {"bytes=3-1", 416, "bytes */10", ""},
      {"bytes=01-2", 416, "bytes */10", ""},
      {"bytes=0-1,", 416, "bytes */10", ""},
      {"bytes= 0-1", 416, "bytes */10", ""},
      {"Bytes=0-1", 416, "bytes */10", ""},
      {"items=0-1", 416, "bytes */10", ""},
      {"bytes=0-1,4-5", 416, "bytes */10", "Cannot serve multipart range requests"},
      {"bytes=0-3,2-5", 416, "bytes */10", ""},
  };
  for (const auto& c : cases) {
    const Response r = serve("GET", "/ten.bin", {{"Range", std::string(c.range)}});
    EXPECT_EQ(r.status, c.status) << c.range;
    const std::vector<std::string> order = {"content-type", "accept-ranges", "last-modified",
                                            "content-security-policy", "x-frame-options",
                                            "cache-control", "content-range"};
    EXPECT_EQ(header_names(r), order) << c.range;
    EXPECT_EQ(header_or_none(r, "content-range"), c.content_range) << c.range;
    // The length counts what is sent, not the file: 5 for "bytes=0-4", and for the refused pair
    // the 37 characters of its message instead of the file's 10.
    EXPECT_EQ(r.content_length(), c.body.size()) << c.range;
    EXPECT_EQ(body_of(r), c.body) << c.range;
    if (c.status == 416) {
      EXPECT_FALSE(r.file.has_value()) << c.range;
    }
  }
}

TEST_F(StaticFilesTest, RangesOnAnEmptyFile) {
  // Even an open range starting at 0 needs a byte 0, which an empty file lacks, so the answer is
  // 416 and not an empty 206 or 200.
  const Response r = serve("GET", "/empty.txt", {{"range", "bytes=0-"}});
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(header_or_none(r, "content-range"), "bytes */0");
  EXPECT_EQ(body_of(r), "");
}

TEST_F(StaticFilesTest, RangeWithBytesOutsidePrintableAsciiIsIgnored) {
  for (const std::string& value : {std::string("bytes=0-1\x01"), std::string("bytes=0-1\xC3\xA9")}) {
    const Response r = serve("GET", "/ten.bin", {{"range", value}});
    EXPECT_EQ(r.status, 200) << testing::PrintToString(value);
    EXPECT_EQ(r.header("content-range"), nullptr);
  }
  // A tab does not make the header ignored as the bytes above do: the value is still read, and its
  // two ranges give 416.
  EXPECT_EQ(serve("GET", "/ten.bin", {{"range", "bytes=0-1,\t4-5"}}).status, 416);
}

TEST_F(StaticFilesTest, AcceptEncodingPlaysNoPart) {
  for (const std::string_view target : {"/app.js", "/missing.js"}) {
    // The answer without the header is the yardstick, for a file that exists and for one that does
    // not.
    const Response plain = serve("GET", target);
    for (const std::string value : {"gzip, br", "identity"}) {
      const Response r = serve("GET", target, {{"accept-encoding", value}});
      EXPECT_EQ(r.status, plain.status) << target << " " << value;
      EXPECT_EQ(r.headers.size(), plain.headers.size()) << target << " " << value;
      EXPECT_EQ(r.header("content-encoding"), nullptr);
    }
  }
}

TEST_F(StaticFilesTest, HeadEqualsGetWithoutTheBody) {
  struct Case { std::string_view target; std::initializer_list<Header> headers; };
  const Case cases[] = {
      {"/", {}},
      {"/app.js", {}},
      {"/docs", {}},
      {"/missing", {}},
      {"/empty.txt", {}},
      {"/index.html", {{"if-modified-since", std::string(kModifiedText)}}},
      {"/index.html", {{"if-unmodified-since", "Sun, 06 Nov 1994 08:49:36 GMT"}}},
      {"/ten.bin", {{"range", "bytes=2-5"}}},
      {"/ten.bin", {{"range", "bytes=0-1,4-5"}}},
      {"/ten.bin", {{"range", "bytes=20-"}}},
  };
  for (const auto& c : cases) {
    const Response get = serve("GET", c.target, c.headers);
    const Response head = serve("HEAD", c.target, c.headers);
    EXPECT_EQ(head.status, get.status) << c.target;
    // This must be fatal, because the loop below indexes both lists by the same i and would run
    // past the end of a shorter one.
    ASSERT_EQ(head.headers.size(), get.headers.size()) << c.target;
    for (std::size_t i = 0; i < get.headers.size(); ++i) {
      EXPECT_EQ(head.headers[i].name, get.headers[i].name) << c.target;
      EXPECT_EQ(head.headers[i].value, get.headers[i].value) << c.target;
    }
    // HEAD keeps the length GET would have although its body is empty, so the length cannot be
    // taken from the body: "bytes=2-5" announces 4 in both answers.
    EXPECT_EQ(head.content_length(), get.content_length()) << c.target;
    EXPECT_EQ(head.body, "") << c.target;
    EXPECT_FALSE(head.file.has_value()) << c.target;
  }
}

// Whatever is answered without waiting is answered exactly as the blocking path answers it. The
// blocking answer comes first, so that the lookups and bytes are in the kernel's caches; a system
// without cached lookups or reads answers nothing here, which is allowed.
TEST_F(StaticFilesTest, AnswersWithoutWaitingEqualTheBlockingOnes) {
  // Three blocks of 65,536 bytes and 7 more make 196,615. The pattern repeats every 251 bytes,
  // which does not divide the block size, so a block that was skipped, repeated or swapped would
  // change the bytes. The range 65000-70000 below crosses the first block boundary.
  std::string large(3 * 65'536 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  write("large.bin", large);
  struct Case { std::string_view method; std::string_view target; std::initializer_list<Header> headers; };
  const Case cases[] = {
      {"GET", "/", {}},
      {"GET", "/app.js", {}},
      {"GET", "/docs", {}},
      {"GET", "/docs/", {}},
      {"GET", "/missing", {}},
      {"GET", "/ten.bin/below", {}},
      {"GET", "/fifo", {}},
      {"GET", "/loop", {}},
      {"GET", "/empty-dir/", {}},
      {"GET", "/index.html.d/", {}},
      {"GET", "/large.bin", {}},
      {"HEAD", "/large.bin", {}},
      {"GET", "/large.bin", {{"range", "bytes=65000-70000"}}},
      {"GET", "/index.html", {{"if-modified-since", std::string(kModifiedText)}}},
      {"GET", "/ten.bin", {{"range", "bytes=2-5"}}},
      {"GET", "/ten.bin", {{"range", "bytes=20-"}}},
      {"POST", "/ten.bin", {}},
  };
  for (const auto& c : cases) {
    const Response blocking = serve(c.method, c.target, c.headers);
    const auto quick = serve_without_waiting(c.method, c.target, c.headers);
    if (!quick) continue;
    EXPECT_EQ(quick->status, blocking.status) << c.target;
    ASSERT_EQ(quick->headers.size(), blocking.headers.size()) << c.target;
    for (std::size_t i = 0; i < blocking.headers.size(); ++i) {
      EXPECT_EQ(quick->headers[i].name, blocking.headers[i].name) << c.target;
      EXPECT_EQ(quick->headers[i].value, blocking.headers[i].value) << c.target;
    }
    EXPECT_EQ(quick->content_length(), blocking.content_length()) << c.target;
    EXPECT_EQ(quick->file.has_value(), blocking.file.has_value()) << c.target;
    EXPECT_EQ(body_of(*quick), body_of(blocking)) << c.target;
  }
}

}  // namespace
}  // namespace quorvet::server

namespace quorvet::server {
namespace {

// A small file answered without waiting is kept once it has settled, and answered again from the
// same bytes while its path shows the same file; a change to it, or its removal, is seen by the
// next request.
TEST_F(StaticFilesTest, KeptFilesFollowChangesToThem) {
  // Files are kept only by answers made without waiting; a build without the Linux calls makes none.
  if (!platform::kLinuxCalls) GTEST_SKIP() << "no answers without waiting in this build";
  // The files' change times are those of SetUp: let them settle.
  std::this_thread::sleep_for(std::chrono::seconds(FileCache::kSettledSeconds) +
                              std::chrono::milliseconds(1100));
  // One service answers all the requests of this test, unlike the fixture's helpers, so that a
  // later request can meet what an earlier one kept.
  const StaticFileService service(root_);
  const auto get = [&](std::string_view target, std::initializer_list<Header> headers = {}) {
    return service.serve_without_waiting(make_request("GET", target, headers));
  };
  const auto first = get("/ten.bin");
  ASSERT_TRUE(first);
  const auto again = get("/ten.bin");
  ASSERT_TRUE(again);
  ASSERT_TRUE(first->shared_body);
  // Equal text would not tell a kept copy from a second read of the file, so shared_body itself is
  // compared.
  EXPECT_EQ(again->shared_body, first->shared_body);
  EXPECT_EQ(body_of(*again), "0123456789");
  EXPECT_EQ(header_names(*again), header_names(*first));
  EXPECT_EQ(header_or_none(*again, "last-modified"), kModifiedText);
  // Ranges and conditions are applied to a kept file just as to one freshly opened: bytes 2 to 4
  // are "234".
  EXPECT_EQ(body_of(*get("/ten.bin", {{"range", "bytes=2-4"}})), "234");
  EXPECT_EQ(get("/ten.bin", {{"if-modified-since", std::string(kModifiedText)}})->status, 304);

  // Same size and modification time, other bytes: the change time tells.
  write("ten.bin", "abcdefghij");
  // write() overwrote the file in place with ten bytes again and put the old modification time
  // back. utimes cannot set the change time, which the system moves to the present, so that is the
  // trace left to notice.
  EXPECT_EQ(body_of(*get("/ten.bin")), "abcdefghij");
  fs::remove(root_ / "ten.bin");
  EXPECT_EQ(get("/ten.bin")->status, 404);
  // A directory's index is never kept.
  EXPECT_FALSE(get("/docs/")->shared_body);
  // Asked twice because keeping shows only on a later request: the first could have stored the
  // index and the second been answered from it.
  EXPECT_FALSE(get("/docs/")->shared_body);
}

}  // namespace
}  // namespace quorvet::server
