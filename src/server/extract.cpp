/*
 * Turns raw request parts into a Uuid or an Entry, or into the refusal sent instead. Refusals are
 * built by reject(), which derives the status from the kind and logs once, so building one that is
 * never sent still leaves a log event. The functions share no state; with_entry_body() sets their
 * order: content type first, then either refuse_entry_body() or extract_entry_body(), whose
 * failure answer() turns into a handler result.
 */
#include "server/extract.hpp"

#include <charconv>

#include "log/log.hpp"
#include "server/http1/chars.hpp"
#include "server/media_type.hpp"
#include "server/percent_decode.hpp"
#include "utf8.hpp"

namespace quorvet::server {
namespace {

// Texts ending in a colon and space are prefixes: the detail is appended directly, so dropping
// that space would run the two together.
constexpr std::string_view kInvalidUrl = "Invalid URL: ";
constexpr std::string_view kInvalidUtf8InId = "Invalid UTF-8 in `id`";
constexpr std::string_view kUuidParsingFailed = "UUID parsing failed: ";
constexpr std::string_view kNotJson = "Expected request with `Content-Type: application/json`";
constexpr std::string_view kBodyBufferPrefix = "Failed to buffer the request body: ";
constexpr std::string_view kLengthLimitExceeded = "length limit exceeded";
constexpr std::string_view kBodyUnreadable = "error reading a body from connection";
constexpr std::string_view kMalformedJson = "Failed to parse the request body as JSON: ";
constexpr std::string_view kNotAnEntry = "Failed to deserialize the JSON body into the target type: ";

std::uint16_t status_of(RejectionKind kind) noexcept {
  switch (kind) {
    case RejectionKind::invalid_entry_id: return 400;
    case RejectionKind::unsupported_content_type: return 415;
    case RejectionKind::body_too_large: return 413;
    case RejectionKind::body_unreadable: return 400;
    case RejectionKind::malformed_json: return 400;
    case RejectionKind::json_not_an_entry: return 422;
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new kind lacks a case.
  return 400;
}

}  // namespace

std::string_view kind_name(RejectionKind kind) noexcept {
  switch (kind) {
    case RejectionKind::invalid_entry_id: return "InvalidEntryId";
    case RejectionKind::unsupported_content_type: return "UnsupportedContentType";
    case RejectionKind::body_too_large: return "BodyTooLarge";
    case RejectionKind::body_unreadable: return "BodyUnreadable";
    case RejectionKind::malformed_json: return "MalformedJson";
    case RejectionKind::json_not_an_entry: return "JsonNotAnEntry";
  }
  return "";
}

Response RequestRejection::response() const {
  return Response(status, std::string(kPlainText), text);
}

RequestRejection reject(RejectionKind kind, std::string text) {
  RequestRejection rejection{kind, status_of(kind), std::move(text)};
  char status[8];
  // A 16-bit status has at most five digits, so eight bytes always suffice and `ec` needs no test.
  // Nothing terminates the digits; the view's length comes from `end`.
  auto [end, ec] = std::to_chars(status, status + sizeof status, rejection.status);
  QUORVET_LOG(log::Level::trace, "request_rejection", "rejecting request",
              {"status", std::string_view(status, static_cast<std::size_t>(end - status))},
              {"body", rejection.text, log::Style::quoted},
              {"rejection_type", kind_name(kind), log::Style::quoted});
  return rejection;
}

std::expected<Uuid, RequestRejection> extract_entry_id(std::string_view raw_segment) {
  const std::string decoded = percent_decode(raw_segment);
  // Tested after decoding, since escapes can hide bad bytes: "%FF" is plain ASCII in the raw
  // segment but decodes to the lone byte 0xFF, which is not UTF-8.
  if (!is_valid_utf8(decoded)) {
    std::string text(kInvalidUrl);
    text.append(kInvalidUtf8InId);
    return std::unexpected(reject(RejectionKind::invalid_entry_id, std::move(text)));
  }
  auto id = parse_uuid(decoded);
  if (!id) {
    std::string text(kInvalidUrl);
    text.append(kUuidParsingFailed).append(id.error());
    return std::unexpected(reject(RejectionKind::invalid_entry_id, std::move(text)));
  }
  return *id;
}

std::optional<RequestRejection> check_json_content_type(const Request& request) {
  const std::string* value = request.header("content-type");
  // A missing header, one with bytes outside visible ASCII, an unparsable type and a type other
  // than JSON all fall through to the same 415.
  if (value != nullptr && http1::is_visible_ascii(*value)) {
    auto media_type = parse_media_type(*value);
    if (media_type && is_json(*media_type)) return std::nullopt;
  }
  return reject(RejectionKind::unsupported_content_type, std::string(kNotJson));
}

RequestRejection body_too_large() {
  std::string text(kBodyBufferPrefix);
  text.append(kLengthLimitExceeded);
  return reject(RejectionKind::body_too_large, std::move(text));
}

RequestRejection body_unreadable(std::string_view description) {
  std::string text(kBodyBufferPrefix);
  text.append(description);
  return reject(RejectionKind::body_unreadable, std::move(text));
}

Response refuse_entry_body(BodyFailure failure) {
  switch (failure) {
    case BodyFailure::too_large: return body_too_large().response();
    case BodyFailure::unreadable: return body_unreadable(kBodyUnreadable).response();
  }
  // A value outside the enumerators is answered as a failed read, 400.
  return body_unreadable(kBodyUnreadable).response();
}

std::expected<Entry, EntryBodyFailure> extract_entry_body(std::string_view body) {
  auto entry = decode_entry(body);
  if (entry) return std::move(*entry);
  // Must come before the std::get below, which throws if the variant holds DefaultUnavailable.
  // This failure is not the client's, so it becomes a Fatal and bypasses reject() and its log
  // event.
  if (auto* unavailable = std::get_if<DefaultUnavailable>(&entry.error()))
    return std::unexpected(Fatal{std::move(unavailable->message), __FILE__, __LINE__});
  const auto& error = std::get<json::DecodeError>(entry.error());
  // Only the syntax class gives 400; every other class, including one added later, gives 422.
  const bool syntax = error.error_class == json::ErrorClass::syntax;
  std::string text(syntax ? kMalformedJson : kNotAnEntry);
  text.append(json::render_decode_message(error));
  return std::unexpected(
      reject(syntax ? RejectionKind::malformed_json : RejectionKind::json_not_an_entry, std::move(text)));
}

// A rejection becomes an ordinary response, the success side of HandlerResult; only a Fatal takes
// the error side. The by-value parameter lets the Fatal be moved out.
HandlerResult answer(EntryBodyFailure failure) {
  if (auto* fatal = std::get_if<Fatal>(&failure)) return std::unexpected(std::move(*fatal));
  return std::get<RequestRejection>(failure).response();
}

}  // namespace quorvet::server
