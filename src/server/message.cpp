/*
 * Finds target parts and fields in requests and responses, settles which length an answer
 * announces, and gives status codes their phrases. Target parts and field values come back as
 * views or pointers into the message, so they hold only while its target or field lists stay
 * unchanged. Both field lookups compare through iequals and stop at the first match. omit_body
 * stores the length that content_length reports afterwards, once the bytes are gone.
 */
#include "server/message.hpp"

#include <utility>

namespace quorvet::server {

std::string_view Request::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::optional<std::string_view> Request::query() const {
  std::string_view t = target;
  auto q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  // A target ending in "?" gives an empty view, not nullopt: for "/a?", q + 1 is 3, the size,
  // which substr accepts.
  return t.substr(q + 1);
}

const std::string* Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return &h.value;
  return nullptr;
}

Response::Response(std::uint16_t s, std::string content_type, std::string b)
    : status(s), body(std::move(b)) {
  headers.push_back({"content-type", std::move(content_type)});
}

Response::Response(std::uint16_t s, std::string content_type, std::shared_ptr<const std::string> b)
    : status(s), shared_body(std::move(b)) {
  headers.push_back({"content-type", std::move(content_type)});
}

SharedFields::SharedFields(std::vector<Header> fields) : fields_(std::move(fields)) {
  // Reads fields_, since the parameter has been moved from by now.
  for (const auto& h : fields_) wire_.append(h.name).append(": ").append(h.value).append("\r\n");
}

const std::string* Response::header(std::string_view name) const {
  if (shared_fields)
    for (const auto& h : shared_fields->fields())
      if (iequals(h.name, name)) return &h.value;
  for (const auto& h : headers)
    if (iequals(h.name, name)) return &h.value;
  return nullptr;
}

std::optional<std::uint64_t> Response::content_length() const noexcept {
  // Checked before omitted_length, so a 304 announces no length even after omit_body has stored
  // one.
  if (status < 200 || status == 204 || status == 304) return std::nullopt;
  return omitted_length ? *omitted_length : body_size();
}

void Response::omit_body() noexcept {
  // Must run before the body is dropped, or body_size() would give 0. A length already stored is
  // kept, so a second call does not overwrite it with 0.
  if (!omitted_length) omitted_length = body_size();
  body.clear();
  shared_body.reset();
  file.reset();
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Unsigned subtraction wraps below 'A', so one comparison checks both ends: 'Q' gives 81 - 65
    // = 16 and becomes 113, 'q', while '0' wraps to a huge value and stays.
    if (x - 'A' < 26u) x += 32;
    if (y - 'A' < 26u) y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string_view reason_phrase(std::uint16_t status) noexcept {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

}  // namespace quorvet::server
