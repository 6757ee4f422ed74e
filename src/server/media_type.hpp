#pragma once
// Media types as request content types are written: "type/subtype[+suffix]" and parameters.

#include <optional>
#include <string_view>

namespace quorvet::server {

// The parts of a media type that decide what a body is. Views into the parsed text.
struct MediaType {
  std::string_view type;     // "application"; "*" for the value "*/*"
  std::string_view subtype;  // the subtype before its suffix: "problem" in "problem+json"
  std::string_view suffix;   // the text after the subtype's last "+", "" when it has none
};

// Parses a content-type value; nothing when it is not a media type. Parameters are checked for
// form ("; name=token" or "; name=\"text\"") and otherwise ignored.
[[nodiscard]] std::optional<MediaType> parse_media_type(std::string_view value) noexcept;

// True for application/json and every application/...+json type, ignoring ASCII case.
[[nodiscard]] bool is_json(const MediaType& media_type) noexcept;

}  // namespace quorvet::server
