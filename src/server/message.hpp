#pragma once
// The request and response types that pass between the connection, the router, the handlers and
// the static-file service. Plain values: nothing here knows how bytes reach a socket.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fd.hpp"

namespace quorvet::server {

enum class HttpVersion : std::uint8_t { http10, http11 };

struct Header {
  std::string name;   // requests: as the client spelled it; responses: lower case
  std::string value;
};

// A parsed request. The target is the raw request target, still percent-encoded.
struct Request {
  std::string method;
  std::string target;
  HttpVersion version = HttpVersion::http11;
  std::vector<Header> headers;
  std::string body;  // filled only for routes that read the body
  // An instant by which every byte of the head had arrived (the connection takes it after the read
  // that completed the head, or later): a change to the files made before it must show in the
  // answer. The latest instant when unknown, which asks for a fresh look at everything.
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::time_point::max();

  // The target up to the first "?" (the whole target when it has none).
  [[nodiscard]] std::string_view path() const;
  // The text after the first "?", or nothing when the target has no "?".
  [[nodiscard]] std::optional<std::string_view> query() const;
  // The value of the first header with this name (ASCII case ignored), or nothing.
  [[nodiscard]] const std::string* header(std::string_view name) const;
};

// An open file whose bytes [offset, offset + length) form a response body. Owns the descriptor.
class FileBody {
 public:
  // Where the file's bytes live: `disk`, a file of a file system, whose pages sending may have to
  // wait for; `memory`, a memory file, whose bytes are as present as the process's own.
  enum class Storage : std::uint8_t { disk, memory };

  FileBody(UniqueFd fd, std::uint64_t offset, std::uint64_t length,
           Storage storage = Storage::disk) noexcept
      : fd_(std::move(fd)), offset_(offset), length_(length), storage_(storage) {}

  [[nodiscard]] int fd() const noexcept { return fd_.get(); }
  [[nodiscard]] std::uint64_t offset() const noexcept { return offset_; }
  [[nodiscard]] std::uint64_t length() const noexcept { return length_; }
  [[nodiscard]] Storage storage() const noexcept { return storage_; }

 private:
  UniqueFd fd_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
  Storage storage_ = Storage::disk;
};

// The content type of every plain-text answer of this server: rejections, refusals, save failures.
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
// The text of the 500 answered when memory ran out while a request was served.
inline constexpr std::string_view kOutOfMemoryText =
    "Out of memory: the request could not be completed.";

// The text of the 503 answered when the request bytes held for all connections would pass their
// budget; the answer says when to try again.
inline constexpr std::string_view kBusyText =
    "The server is busy with other requests: try again in a moment.";
inline constexpr std::string_view kBusyRetryAfter = "1";

// Fields made once and sent by many answers (a kept file's own): the fields, and the same fields
// as they go out ("name: value\r\n" each), so that an answer neither copies nor formats them.
// Never a content-length or a date: the head writer owns those.
class SharedFields {
 public:
  explicit SharedFields(std::vector<Header> fields);

  [[nodiscard]] const std::vector<Header>& fields() const noexcept { return fields_; }
  [[nodiscard]] std::string_view wire() const noexcept { return wire_; }

 private:
  std::vector<Header> fields_;
  std::string wire_;
};

struct Response {
  std::uint16_t status = 200;
  // Sent first, when set; then `headers`.
  std::shared_ptr<const SharedFields> shared_fields;
  std::vector<Header> headers;  // lower-case names, in the order they are sent
  std::string body;             // the body, unless `shared_body` or `file` is set
  // A body kept elsewhere for many answers (sent as is, never copied); takes the place of `body`.
  std::shared_ptr<const std::string> shared_body;
  std::optional<FileBody> file; // a body streamed from a file; its length is the content length
  // The length of a body that is not sent (an answer to HEAD): the head announces it all the same.
  std::optional<std::uint64_t> omitted_length;

  Response() = default;
  explicit Response(std::uint16_t s) : status(s) {}
  Response(std::uint16_t s, std::string content_type, std::string b);
  Response(std::uint16_t s, std::string content_type, std::shared_ptr<const std::string> b);

  // The value of the first field with this name, shared fields first; or null.
  [[nodiscard]] const std::string* header(std::string_view name) const;
  // The bytes of a body held in memory: `shared_body` when set, else `body`.
  [[nodiscard]] std::string_view body_text() const noexcept {
    return shared_body ? std::string_view(*shared_body) : std::string_view(body);
  }
  [[nodiscard]] std::uint64_t body_size() const noexcept {
    return file ? file->length() : body_text().size();
  }
  // The framing of this answer, decided here alone: the content-length its head announces. None
  // for the statuses that have no body (1xx, 204) or whose length would describe another
  // representation (304); else the omitted body's length, else the body's size.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const noexcept;
  // Drops the body, whatever holds it, and keeps announcing its length (an answer to HEAD).
  void omit_body() noexcept;
};

// A fatal error inside one request: the connection is closed without an answer, the report
// goes to standard error, and the server carries on.
struct Fatal {
  std::string message;
  const char* file = "";
  unsigned line = 0;
};

// ASCII case-insensitive equality, as header names and several tokens compare.
[[nodiscard]] bool iequals(std::string_view a, std::string_view b) noexcept;

// The standard reason phrase of a status code ("" for codes without one).
[[nodiscard]] std::string_view reason_phrase(std::uint16_t status) noexcept;

}  // namespace quorvet::server
